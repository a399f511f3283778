// The file commands end to end: the agent program against the development cloud over TLS with its mosquitto.
// A distribution with a cut transfer and a failing address, installs with a wrong and a right MD5, the
// upgrade with and without an offer, the wallpaper, and a kill -9 in the middle of a download.
#include <gtest/gtest.h>

#include "integration/session/SessionPeers.h"
#include "support/uDebianPackage.h"
#include "support/uFilePattern.h"
#include "support/uMd5Hex.h"
#include "support/uSessionBus.h"

using namespace zel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSN = TAgentPeer::kSN;

const std::string& kRecorder = zel::test::kArgsRecorder;

class FilesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Cloud.Ready()) << Cloud.Timeline();
    ASSERT_TRUE(Pulse.Ready());
    WriteFile(Tools.Path() + "pkg", kRecorder);
    WriteFile(Tools.Path() + "wall", kRecorder);
    WriteFile(Tools.Path() + "default.png", "default picture");
    for (auto* t : {"pkg", "wall"}) fs::permissions(Tools.Path() + t, fs::perms::owner_all);
    Agent = std::make_unique<TAgentPeer>(
        Cloud, Probe, Pulse,
        "\r\n[Install]\r\nPackageCommand=\"" + Tools.Path() + "pkg\" install -y\r\n\r\n[Desktop]\r\nWallpaperCommand=\"" +
            Tools.Path() + "wall\" %f %u\r\nDefaultWallpaper=" + Tools.Path() + "default.png\r\n");
    // The desktop user's session, which the wallpaper command runs in.
    ASSERT_FALSE(Bus.Address().empty());
    Agent->AddEnv("DBUS_SESSION_BUS_ADDRESS", Bus.Address());
    ASSERT_TRUE(Agent->Start());
    WaitSynchronised();
  }
  void TearDown() override {
    if (Agent && Agent->Running()) Agent->Terminate();
  }
  // `run`: the how-many-th start of the agent in its folder (the day's log holds every run).
  void WaitSynchronised(int run = 1) {
    ASSERT_TRUE(Agent->WaitLine("Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success", run, 60s)) << Dump();
    ASSERT_TRUE(Agent->WaitLine("线程终止！一次性数据更新完毕!", run, 60s)) << Dump();
  }
  std::string Dump() {
    std::string s;
    for (auto& l : Agent->Log()) s += l + "\n";
    return s + Agent->Output() + Cloud.Timeline();
  }
  // Publishes a command and waits for the reply with `sign`.
  TJson Command(const std::string& json, const std::string& sign, std::chrono::milliseconds limit = 60s) {
    EXPECT_TRUE(Cloud.Publish(kSN, json));
    EXPECT_TRUE(WaitUntil([&] { return Cloud.ReplyTo(kSN, sign).has_value(); }, limit)) << Dump();
    return Cloud.ReplyTo(kSN, sign).value_or(TJson::object());
  }
  std::string Url(const std::string& name) { return Cloud.BaseUrl + "/files/" + name; }
  std::string DownloadFolder() { return Agent->Folder() + "drives/D/zelWinCloudDownload/DownLoadFiles/"; }
  std::string PackageFolder() { return Agent->Folder() + "drives/D/zelWinCloudDownload/AppPackages/"; }
  std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(file));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  TTempDir Tools;
  TSessionBus Bus;
  TDevCloudPeer Cloud;
  TPulsePeer Pulse;
  TProbePeer Probe;
  std::unique_ptr<TAgentPeer> Agent;
};

TEST_F(FilesEndToEnd, DistributionInstallsUpgradeAndWallpaper) {
  // A distribution: one file cut once half-way (resumed), one address that fails.
  Cloud.Post("/control/files/data.bin/pattern", {{"size", 400000}});
  Cloud.PutBytes("/control/files/data.bin/fault", R"({"cut_after":200000})");
  auto r = Command(R"({"Command":{"filesDistribute":")" + Url("data.bin") + "," + Url("gone.bin") +
                       R"("},"message_sign":"fd1"})",
                   "fd1");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "云端文件下载：文件下载执行完成！但以下链接下载失败->" + Url("gone.bin") + ";");
  EXPECT_EQ(ReadFile(DownloadFolder() + "data.bin"), Pattern(400000));
  EXPECT_EQ(Cloud.Get("/control/files/data.bin/stats")["ranges"], TJson({"", "bytes=200000-"}));
  EXPECT_FALSE(fs::exists(DownloadFolder() + "gone.bin"));

  // installApp: a wrong MD5 (status 2, file gone), then the right one in upper case (started once, exactly
  // with the silent switches).
  ASSERT_TRUE(Cloud.PutBytes("/control/files/setup.run", kRecorder));
  r = Command(R"({"Command":{"installApp":{"files":")" + Url("setup.run") +
                  R"(","files_version":"2","package_names":"p","md5":"0123"}},"message_sign":"ia1"})",
              "ia1");
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "云端应用安装：安装包文件不完整，md5校验失败，文件已删除");
  EXPECT_FALSE(fs::exists(PackageFolder() + "setup.run"));
  r = Command(R"({"Command":{"installApp":{"files":")" + Url("setup.run") + R"(","md5":")" + Md5Hex(kRecorder, true) +
                  R"("}},"message_sign":"ia2"})",
              "ia2");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "云端应用安装：应用安装包静默安装完毕");
  const std::vector<std::string> silent = {PackageFolder() + "setup.run", "/verysilent", "/silent", "/norestart", "/S",
                                           "/s", "/quiet", "/q:a", "/r:n", "/U", "/N", "/Z", "/passive", "/norestart",
                                           "/qn", "REBOOT=Suppress"};
  EXPECT_EQ(Lines(PackageFolder() + "setup.run.args"), silent);
  EXPECT_FALSE(fs::exists(PackageFolder() + "setup.run"));

  // ota: no offer; an offer declined by the headless answer; a forced offer installed through the package
  // command with the package's absolute path last.
  Cloud.PutBytes("/control/answers/upgrade", R"({"message_sign":"ota-none","command":{"ota":{"status":"1001"}}})");
  r = Command(R"({"Command":{"ota":1},"message_sign":"o1"})", "ota-none");
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "终端服务更新：当前版本已最新，没有升级包，状态码status：1001");
  // The package as a real one is: an ar archive whose first member is "debian-binary". Its address is signed,
  // so the local name keeps the query: the package is known by its content.
  const std::string package = MinimalDebianPackage();
  ASSERT_TRUE(Cloud.PutBytes("/control/files/agent_9.9.9.deb", package));
  const std::string signedUrl = Url("agent_9.9.9.deb") + "?e=1700000000&token=abc";
  Cloud.PutBytes("/control/answers/upgrade",
                 R"({"message_sign":"ota-ask","command":{"ota":{"status":"1000","name":"9.9.9","filePath":")" +
                     signedUrl + R"(","isforce":0,"release_notes":"n"}}})");
  r = Command(R"({"Command":{"ota":1},"message_sign":"o2"})", "ota-ask");
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "终端服务更新：用户选择不更新");
  Cloud.PutBytes("/control/answers/upgrade",
                 R"({"message_sign":"ota-force","command":{"ota":{"status":"1000","name":"9.9.9","filePath":")" +
                     signedUrl + R"(","isforce":1,"release_notes":"n"}}})");
  r = Command(R"({"Command":{"ota":1},"message_sign":"o3"})", "ota-force");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "");
  const std::string local = PackageFolder() + "agent_9.9.9.deb?e=1700000000&token=abc";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Tools.Path() + "pkg.args"); })) << Dump();
  EXPECT_EQ(Lines(Tools.Path() + "pkg.args"), (std::vector<std::string>{Tools.Path() + "pkg", "install", "-y", local}));
  // Installed: the package goes.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(local); })) << Dump();

  // Wallpaper: a wrong MD5, the right one, an empty address (the default picture). Replies carry the offer's sign.
  fs::remove(Tools.Path() + "wall.args");  // the start-up synchronisation set the default picture already
  const std::string picture = Pattern(3000);
  ASSERT_TRUE(Cloud.PutBytes("/control/files/wall.jpg", picture));
  const std::string wallJson = R"({"Command":{"customized_peration_notice":"custom_wallpaper"},"message_sign":"c"})";
  Cloud.PutBytes("/control/answers/wallpaper", R"({"message_sign":"wp1","command":{"custom_wallpaper":{"files":")" +
                                                   Url("wall.jpg") + R"(","md5":"00"}}})");
  r = Command(wallJson, "wp1");
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "云端壁纸下载：下载的壁纸不完整，md5校验失败，文件已删除");
  Cloud.PutBytes("/control/answers/wallpaper", R"({"message_sign":"wp2","command":{"custom_wallpaper":{"files":")" +
                                                   Url("wall.jpg") + R"(","md5":")" + Md5Hex(picture, false) +
                                                   R"("}}})");
  r = Command(wallJson, "wp2");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "云端壁纸下载：壁纸替换成功");
  const std::string set = Agent->Folder() + "AppFiles/CloudDownLoad/DesktopWallpaper/DesktopWallpaper.jpg";
  EXPECT_EQ(ReadFile(set), picture);
  // A later picture that arrives damaged leaves the one on the desktop in place.
  ASSERT_TRUE(Cloud.PutBytes("/control/files/wall2.jpg", Pattern(2000)));
  Cloud.PutBytes("/control/answers/wallpaper", R"({"message_sign":"wp4","command":{"custom_wallpaper":{"files":")" +
                                                   Url("wall2.jpg") + R"(","md5":"00"}}})");
  r = Command(wallJson, "wp4");
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "云端壁纸下载：下载的壁纸不完整，md5校验失败，文件已删除");
  EXPECT_EQ(ReadFile(set), picture);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(set).parent_path()), fs::directory_iterator{}), 1);
  Cloud.PutBytes("/control/answers/wallpaper", R"({"message_sign":"wp3","command":{"custom_wallpaper":{"files":""}}})");
  r = Command(wallJson, "wp3");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "云端壁纸下载：默认壁纸替换成功");
  EXPECT_EQ(Lines(Tools.Path() + "wall.args"),
            (std::vector<std::string>{Tools.Path() + "wall", set, "file://" + set, Tools.Path() + "wall",
                                      Tools.Path() + "default.png", "file://" + Tools.Path() + "default.png"}));
}

TEST_F(FilesEndToEnd, AKillInTheMiddleOfADownloadLeavesNoWholeLookingFile) {
  Cloud.Post("/control/files/big.bin/pattern", {{"size", 1000000}});
  Cloud.PutBytes("/control/files/big.bin/fault", R"({"stall_after":300000,"stall_seconds":120})");
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"filesDistribute":")" + Url("big.bin") + R"("},"message_sign":"k1"})"));
  const std::string part = DownloadFolder() + "big.bin.part";
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    return fs::file_size(part, ec) >= 250000 && !ec;  // the stall comes after 300000 bytes
  }, 60s)) << Dump();
  ::kill(Agent->Pid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !Agent->Running(); }));
  EXPECT_FALSE(fs::exists(DownloadFolder() + "big.bin")) << "a half file under the delivered name";

  ASSERT_TRUE(Agent->Start());
  WaitSynchronised(2);
  auto r = Command(R"({"Command":{"filesDistribute":")" + Url("big.bin") + R"("},"message_sign":"k2"})", "k2");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "云端文件下载：文件下载执行完成！");
  // The broker may hand the unacknowledged first command to the new session as well; it then runs after or
  // before this one. Either way the folder ends with the whole file and no partial one.
  const std::string whole = Pattern(1000000);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(part) && ReadFile(DownloadFolder() + "big.bin") == whole; }, 60s));
  if (auto k1 = Cloud.ReplyTo(kSN, "k1")) {
    EXPECT_EQ((*k1)["Status"], 1);
  }
}

// A re-download of a file the terminal has, killed half-way, leaves the terminal with the copy it had.
TEST_F(FilesEndToEnd, AKillDuringARedownloadKeepsTheCopyTheTerminalHad) {
  WriteFile(DownloadFolder() + "kept.bin", "the copy delivered before");
  Cloud.Post("/control/files/kept.bin/pattern", {{"size", 1000000}});
  Cloud.PutBytes("/control/files/kept.bin/fault", R"({"stall_after":300000,"stall_seconds":120})");
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"filesDistribute":")" + Url("kept.bin") + R"("},"message_sign":"r1"})"));
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    return fs::file_size(DownloadFolder() + "kept.bin.part", ec) >= 250000 && !ec;
  }, 60s)) << Dump();
  ::kill(Agent->Pid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !Agent->Running(); }));
  EXPECT_EQ(ReadFile(DownloadFolder() + "kept.bin"), "the copy delivered before");
}

}  // namespace
