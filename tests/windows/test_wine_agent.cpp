// The agent on Windows: ZelWinCloudService.exe under Wine, headless, against the development cloud over TLS (its
// CA given through [OpenApi] CaFile) and the cloud's mosquitto. Its heartbeat reaches the cloud, a command sent
// over MQTT is answered, a file distribution cut half-way is resumed into the real drive D: (the agent's default
// drive map on Windows is the machine's own drives), an application installed by command runs its installer
// from D: with the silent switches, and an application entered into the registry's uninstall list with `reg add`
// is in the application report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/integration/session/SessionPeers.h"
#include "tests/support/uBuildPaths.h"
#include "tests/support/uFilePattern.h"
#include "tests/support/uMd5Hex.h"
#include "uWinePrefix.h"

using namespace zel;
using namespace zel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSN = "ZEL202400009876543";
constexpr const char* kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelWineTestApp";
constexpr const char* kAppName = "Zel Wine Test App";

// A Linux path as the Windows programs of the prefix see it (drive Z: is the root).
std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

bool HasApp(const TJson& terminal, const std::string& name) {
  if (!terminal.is_object() || !terminal.contains("apps")) return false;
  for (const auto& a : terminal["apps"])
    if (a.value("PackageNames", "") == name) return true;
  return false;
}

}  // namespace

TEST(WineAgent, HeartbeatCommandsDistributionAndTheRegistrysApplications) {
  TDevCloudPeer cloud;
  ASSERT_TRUE(cloud.Ready()) << cloud.Timeline();
  TProbePeer probe;

  TWinePrefix wine;
  TTempDir dir("zelagent-wine");
  // Drive D: of the prefix, a folder of its own: the downloads and the command interpreter's output file of the
  // console runs land there, with no [Drives] setting.
  const std::string driveD = dir.Path() + "D/";
  wine.MapDrive('D', driveD);
  for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{
           {"DisplayName", kAppName}, {"DisplayVersion", "2.5.1"}}) {
    TWineRun r = wine.Run("reg", {"add", kUninstallKey, "/v", name, "/d", data, "/f"}, dir.Str());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }

  // The program as installed: beside it the libraries it imports and loads, and its icons.
  for (const auto& e : fs::directory_iterator(zel::test::BuiltFile("WINDOWS_BIN"))) {
    const std::string name = e.path().filename().string();
    if (name == "ZelWinCloudService.exe" || e.path().extension() == ".dll" || e.path().extension() == ".png")
      fs::copy_file(e.path(), dir / name);
  }
  dir.Write("AppFiles/Config/Config.ini",
            std::string("[ScaleInfo]\r\nZEL_Scale_MachineNo=") + kSN +
                "\r\nZEL_Scale_FullValue=15\r\nZEL_Scale_FullType=III\r\nZEL_Scale_AdGravity=9.7940\r\n"
                "ZEL_Scale_ApGravity=9.8000\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=L2.1\r\nZEL_LabPrt_Mileage=1200\r\n"
                "ZEL_LabPrt_Level=1\r\nZEL_LabPrt_Conc=8\r\nZEL_LabPrt_Speed=4\r\n\r\n[PosPrtInfo]\r\n"
                "ZEL_PosPrt_Version=P1.0\r\n");
  dir.Write("AppFiles/Config/Agent.ini",
            "[OpenApi]\r\nBaseUrl=" + cloud.BaseUrl + "\r\nKey=ZelWinCloud2024K\r\nIV=ZelWinCloud2024V\r\nCaFile=" +
                WindowsPath(cloud.CaFile) + "\r\n\r\n[Network]\r\nPingTarget=127.0.0.1\r\nIpEchoUrl=" +
                probe.Url("/ip") + "\r\nProbeUrl=" + probe.Url("/probe") +
                "\r\n\r\n[Platform]\r\nCodePage=UTF-8\r\n\r\n[Ui]\r\nMode=headless\r\n");

  platform::TChildProcess agent;
  ASSERT_TRUE(wine.Start(agent, dir.Path() + "ZelWinCloudService.exe", {}, dir.Str(), dir.Path() + "out.txt"));
  auto log = [&] { return LogMessagesOfAllDays(dir.Path() + "AppFiles/AppLog/"); };
  auto dump = [&] {
    std::string s;
    for (auto& l : log()) s += l + "\n";
    return s + ReadFile(dir.Path() + "out.txt") + cloud.Timeline();
  };
  auto logged = [&](const std::string& line) {
    auto m = log();
    return std::find(m.begin(), m.end(), line) != m.end();
  };

  // The heartbeat, accepted: the cloud keeps its time for the terminal.
  ASSERT_TRUE(WaitUntil([&] { return cloud.Terminal(kSN).contains("last_heartbeat"); }, 120s)) << dump();
  EXPECT_GE(cloud.Count("uploadStatus"), 1u);

  // The command channel: a command published once the agent has subscribed is answered ("wifi": not supported).
  ASSERT_TRUE(WaitUntil([&] { return logged(std::string("Mqtt->订阅成功, Subscribe: Send_Command_") + kSN + " Success"); },
                        120s))
      << dump();
  ASSERT_TRUE(cloud.Publish(kSN, R"({"Command":{"wifi":1},"message_sign":"w1"})"));
  ASSERT_TRUE(WaitUntil([&] { return cloud.ReplyTo(kSN, "w1").has_value(); })) << dump();
  EXPECT_EQ((*cloud.ReplyTo(kSN, "w1"))["Status"], 2);

  // The download folders are on the real D:, none beside the program (the Linux stand-in drives/D/).
  EXPECT_TRUE(fs::is_directory(driveD + "zelWinCloudDownload/DownLoadFiles")) << dump();
  EXPECT_FALSE(fs::exists(dir.Path() + "drives")) << dump();

  // A distribution whose transfer the cloud cuts half-way: resumed from where it stopped, the file on D: is the
  // cloud's byte for byte.
  cloud.Post("/control/files/data.bin/pattern", {{"size", 400000}});
  ASSERT_TRUE(cloud.PutBytes("/control/files/data.bin/fault", R"({"cut_after":200000})"));
  const std::string url = cloud.BaseUrl + "/files/data.bin";
  ASSERT_TRUE(cloud.Publish(kSN, R"({"Command":{"filesDistribute":")" + url + R"("},"message_sign":"fd1"})"));
  ASSERT_TRUE(WaitUntil([&] { return cloud.ReplyTo(kSN, "fd1").has_value(); }, 120s)) << dump();
  EXPECT_EQ((*cloud.ReplyTo(kSN, "fd1"))["Status"], 1) << cloud.ReplyTo(kSN, "fd1")->dump();
  EXPECT_EQ((*cloud.ReplyTo(kSN, "fd1"))["message"], "云端文件下载：文件下载执行完成！");
  EXPECT_EQ(cloud.Get("/control/files/data.bin/stats")["ranges"], TJson({"", "bytes=200000-"}));
  EXPECT_EQ(ReadFile(driveD + "zelWinCloudDownload/DownLoadFiles/data.bin"), Pattern(400000));

  // An application installed by command: the installer, a program of the Windows build that records its
  // arguments beside itself, is served by the cloud, downloaded to D:, checked against its MD5 (announced in upper
  // case), run through the command interpreter with the silent switches, and removed once it has ended.
  const std::string installer = ReadFile(BuiltFile("RECORDING_INSTALLER"));
  ASSERT_FALSE(installer.empty());
  ASSERT_TRUE(cloud.PutBytes("/control/files/setup.exe", installer));
  const TJson install = {{"files", cloud.BaseUrl + "/files/setup.exe"},
                         {"files_version", "1.0.0"},
                         {"package_names", "ZelWineSetup"},
                         {"md5", Md5Hex(installer, true)}};
  ASSERT_TRUE(cloud.Publish(kSN, TJson{{"Command", {{"installApp", install}}}, {"message_sign", "ia1"}}.dump()));
  ASSERT_TRUE(WaitUntil([&] { return cloud.ReplyTo(kSN, "ia1").has_value(); }, 120s)) << dump();
  EXPECT_EQ((*cloud.ReplyTo(kSN, "ia1"))["Status"], 1) << cloud.ReplyTo(kSN, "ia1")->dump();
  EXPECT_EQ((*cloud.ReplyTo(kSN, "ia1"))["message"], "云端应用安装：应用安装包静默安装完毕");
  const std::string packages = driveD + "zelWinCloudDownload/AppPackages/";
  const std::string switches =
      "/verysilent\r\n/silent\r\n/norestart\r\n/S\r\n/s\r\n/quiet\r\n/q:a\r\n/r:n\r\n/U\r\n/N\r\n/Z\r\n"
      "/passive\r\n/norestart\r\n/qn\r\nREBOOT=Suppress\r\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(packages + "setup.exe.args.txt") == switches; }))
      << ReadFile(packages + "setup.exe.args.txt") << dump();
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(packages + "setup.exe"); })) << dump();

  // The application report holds the registry's entry.
  ASSERT_TRUE(WaitUntil([&] { return HasApp(cloud.Terminal(kSN), kAppName); }, 120s)) << dump();
  for (const auto& a : cloud.Terminal(kSN)["apps"]) {
    if (a.value("PackageNames", "") == kAppName) {
      EXPECT_EQ(a.value("AppVersion", ""), "2.5.1") << a.dump();
    }
  }

  EXPECT_TRUE(agent.Running()) << dump();
}
