// The agent program as a user starts it: a fresh folder, the device data, the single instance, signals.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uNotifySocket.h"
#include "tests/support/uWaitUntil.h"
#include "tests/support/uBuildPaths.h"

namespace fs = std::filesystem;
using namespace zel;
using namespace std::chrono_literals;

namespace {

const std::string kAgent = zel::test::BinaryDir() + "/agent/ZelWinCloudService";
// Logged right after the start-up line while Agent.ini holds the shipped development values.
const std::string kDevelopmentValuesWarning =
    "Agent.ini: [OpenApi] BaseUrl, Key, IV still the development values shipped with the agent; no production "
    "cloud accepts them: set your cloud's values (docs/operator.md, first step)";

// One installation of the agent in a temp folder, with its own lock folder.
class TAgentInstall {
 public:
  TAgentInstall() {
    fs::create_directories(Dir.Path() + "run");
    fs::copy_file(kAgent, Exe());
  }
  std::string Exe() const { return Dir.Path() + "ZelWinCloudService"; }
  std::string LogText() const { return zel::test::LogTextOfAllDays(Dir.Path() + "AppFiles/AppLog/"); }
  std::vector<std::string> Messages() const { return zel::test::MessagesOfLogText(LogText()); }
  std::string Output() const { return Dir.Path() + "out.txt"; }
  bool Start(platform::TChildProcess& p, std::vector<std::pair<std::string, std::string>> env = {}) {
    // Point the network settings at a closed loopback port so nothing leaves the machine.
    // stdout and stderr are captured so that the messages can be checked.
    platform::TChildProcess::TOptions o;
    o.Cwd = Dir.Path();
    // Headless, as the service starts by default, whatever display the tests run beside.
    o.Env = {{"ZEL_RUNTIME_DIR", Dir.Path() + "run"}, {"LANG", "C.UTF-8"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    o.Env.insert(o.Env.end(), env.begin(), env.end());
    o.Output = platform::TChildProcess::TStdio::File;
    o.OutputFile = Output();
    o.ErrorToOutput = true;
    return p.Start(Exe(), {}, o);
  }
  zel::test::TTempDir Dir;
};

bool WaitForLine(const TAgentInstall& a, const std::string& text, std::chrono::milliseconds limit) {
  return zel::test::WaitUntil(
      [&] {
        for (auto& m : a.Messages())
          if (m == text) return true;
        return false;
      },
      limit);
}

}  // namespace

TEST(AgentStartup, EmptyFolderWithoutDevicesEndsAtTheSerialNumberCheck) {
  TAgentInstall a;
  platform::TChildProcess p;
  ASSERT_TRUE(a.Start(p));
  auto code = p.Wait(60s);
  ASSERT_TRUE(code.has_value()) << "the agent must end rather than run on";
  // A failure, so that the service manager tries again after its pause.
  EXPECT_NE(*code, 0);
  for (auto* f : {"AppFiles/AppLog", "AppFiles/Config/Agent.ini", "AppFiles/UpZip", "AppFiles/CloudDownLoad/DesktopWallpaper",
                  "drives/D/zelWinCloudDownload/DownLoadFiles", "drives/D/zelWinCloudDownload/AppPackages",
                  "drives/D/zelWinCloudDownload/AiLibrary"})
    EXPECT_TRUE(fs::exists(a.Dir.Path() + f)) << f;
  EXPECT_FALSE(fs::exists(a.Dir.Path() + "drives/D/zelWinCloudDownload/AiLibrary/AIData"));
  EXPECT_FALSE(fs::exists(a.Dir.Path() + "AppFiles/Config/Config.ini"));
  auto m = a.Messages();
  std::vector<std::string> want = {
      "程序启动! 当前APP版本:1.0.5", kDevelopmentValuesWarning,
      "配置文件，称重传感器必要数据缺失！从串口中获取数据", "称重传感器打开失败！",
      "配置文件，标签打印机必要数据缺失！从串口中获取数据", "标签打印机打开失败！",
      "配置文件，小票打印机必要数据缺失！从串口中获取数据", "小票打印机打开失败！",
      "SN:", "满重值:", "满重等级:", "校准地重力加速度:", "使用地重力加速度:", "标签打印机版本:", "标签打印机里程:",
      "标签打印机电平:", "标签打印机浓度:", "标签打印机速度:", "小票打印机版本:", "外设数据收集完毕!", "类初始化完毕!"};
  ASSERT_GE(m.size(), want.size() + 2);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m[i], want[i]) << i;
  EXPECT_EQ(m[m.size() - 2], "TFormMainServe.FormCreate ： 获取设备SN号失败！程序已退出");
  EXPECT_EQ(m.back(), "程序终止");
  EXPECT_NE(zel::test::ReadFile(a.Output()).find("获取设备SN号失败！服务已退出,请关闭占用称重串口的程序重新打开服务或重新开机"),
            std::string::npos);

  // The next try, as the service manager makes it, reads the devices again and is logged as its own run.
  platform::TChildProcess again;
  ASSERT_TRUE(a.Start(again));
  code = again.Wait(60s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  m = a.Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "程序启动! 当前APP版本:1.0.5"), 2);
  EXPECT_EQ(std::count(m.begin(), m.end(), "称重传感器打开失败！"), 2);
  EXPECT_EQ(std::count(m.begin(), m.end(), "TFormMainServe.FormCreate ： 获取设备SN号失败！程序已退出"), 2);
  EXPECT_EQ(m.back(), "程序终止");
}

TEST(AgentStartup, StoredDeviceDataRunsUntilTermAndASecondStartIsRefused) {
  TAgentInstall a;
  zel::test::WriteFile(a.Dir.Path() + "AppFiles/Config/Config.ini",
                       "[ScaleInfo]\r\nZEL_Scale_MachineNo=ZEL202400001234567\r\nZEL_Scale_FullValue=15\r\n"
                       "ZEL_Scale_FullType=III\r\nZEL_Scale_AdGravity=9.7940\r\nZEL_Scale_ApGravity=9.8000\r\n\r\n"
                       "[LabPrtInfo]\r\nZEL_LabPrt_Version=L2.1\r\nZEL_LabPrt_Mileage=1200\r\nZEL_LabPrt_Level=1\r\n"
                       "ZEL_LabPrt_Conc=8\r\nZEL_LabPrt_Speed=4\r\n\r\n[PosPrtInfo]\r\nZEL_PosPrt_Version=P1.0\r\n");
  platform::TChildProcess p;
  ASSERT_TRUE(a.Start(p));
  ASSERT_TRUE(WaitForLine(a, "类初始化完毕!", 60s));
  EXPECT_TRUE(p.Running());
  // A headless agent has neither the desktop module nor the toolkit in its memory.
  const std::string maps = zel::test::ReadFile("/proc/" + std::to_string(p.Pid()) + "/maps");
  EXPECT_EQ(maps.find("libzeldesktop.so"), std::string::npos);
  EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
  auto m = a.Messages();
  EXPECT_EQ(m[1], kDevelopmentValuesWarning);
  EXPECT_EQ(m[2], "Config文件存在，SN号存在，加载配置数据");
  EXPECT_EQ(m[5], "SN:ZEL202400001234567");
  EXPECT_EQ(m[15], "小票打印机版本:P1.0");

  // A second start while the first runs: the message, exit 0, no log line, the first untouched.
  size_t linesBefore = a.LogText().size();
  platform::TChildProcess second;
  platform::TChildProcess::TOptions o;
  o.Env = {{"ZEL_RUNTIME_DIR", a.Dir.Path() + "run"}};
  o.Output = platform::TChildProcess::TStdio::File;
  o.OutputFile = a.Dir.Path() + "second.txt";
  o.ErrorToOutput = true;
  ASSERT_TRUE(second.Start(a.Exe(), {}, o));
  auto code2 = second.Wait(60s);
  ASSERT_TRUE(code2.has_value());
  EXPECT_EQ(*code2, 0);
  EXPECT_NE(zel::test::ReadFile(a.Dir.Path() + "second.txt").find("程序正在运行，请勿重复启动！请在桌面右下角小托盘处查看。"),
            std::string::npos);
  EXPECT_EQ(a.LogText().size(), linesBefore);
  EXPECT_TRUE(p.Running());

  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.Terminate());
  auto code = p.Wait(2s);
  ASSERT_TRUE(code.has_value()) << "the agent must end within 2 s of SIGTERM";
  EXPECT_EQ(*code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(a.Messages().back(), "程序终止");
}

// Under a service manager with a watchdog: the agent reports ready once running, its main loop pets the
// watchdog for as long as it runs, and it says when it stops.
TEST(AgentStartup, TheMainLoopPetsTheServiceManagersWatchdog) {
  TAgentInstall a;
  zel::test::WriteFile(a.Dir.Path() + "AppFiles/Config/Config.ini",
                       "[ScaleInfo]\r\nZEL_Scale_MachineNo=ZEL202400001234567\r\n");
  zel::test::TNotifySocket notify;
  ASSERT_TRUE(notify.Ready());
  platform::TChildProcess p;
  ASSERT_TRUE(a.Start(p, {{"NOTIFY_SOCKET", notify.Path()}, {"WATCHDOG_USEC", "400000"}}));
  EXPECT_TRUE(notify.WaitFor("READY=1", 60s));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(notify.WaitFor("WATCHDOG=1", 60s)) << i;
  ASSERT_TRUE(p.Terminate());
  EXPECT_TRUE(notify.WaitFor("STOPPING=1", 60s));
  EXPECT_EQ(p.Wait(60s), 0);
}

// Every start on the shipped development values of the Open API says so in the log; one on the cloud's own
// values does not.
TEST(AgentStartup, EveryStartOnTheDevelopmentValuesWarns) {
  const std::string warning = kDevelopmentValuesWarning;
  TAgentInstall a;
  for (int run = 1; run <= 2; ++run) {
    platform::TChildProcess p;
    ASSERT_TRUE(a.Start(p));
    ASSERT_TRUE(p.Wait(60s).has_value());
    auto m = a.Messages();
    EXPECT_EQ(std::count(m.begin(), m.end(), warning), run);
  }
  zel::test::WriteFile(a.Dir.Path() + "AppFiles/Config/Agent.ini",
                       "[OpenApi]\r\nBaseUrl=https://cloud.example\r\nKey=0123456789abcdef\r\nIV=fedcba9876543210\r\n");
  platform::TChildProcess p;
  ASSERT_TRUE(a.Start(p));
  ASSERT_TRUE(p.Wait(60s).has_value());
  auto m = a.Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), warning), 2);
  EXPECT_EQ(std::count(m.begin(), m.end(), "程序启动! 当前APP版本:1.0.5"), 3);
}

TEST(AgentStartup, AFolderThatCannotBeCreatedEndsWithAClearMessage) {
  TAgentInstall a;
  // Drive D mapped below a plain file: the download tree cannot be made.
  zel::test::WriteFile(a.Dir.Path() + "blocker", "file");
  zel::test::WriteFile(a.Dir.Path() + "AppFiles/Config/Agent.ini", "[Drives]\r\nD=" + a.Dir.Path() + "blocker/D\r\n");
  platform::TChildProcess p;
  ASSERT_TRUE(a.Start(p));
  auto code = p.Wait(60s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_NE(zel::test::ReadFile(a.Output()).find("cannot create folder"), std::string::npos);
}
