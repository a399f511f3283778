// The agent on a desktop, as its operator meets it: the icon in a real tray host, the menu under a click, the
// exit confirmation, the start-up message box. Each test has its own Xvfb, session bus, dunst and trayer.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/uLogClass.h"
#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uDesktopSession.h"

namespace fs = std::filesystem;
using namespace zel;
using namespace std::chrono_literals;
using zel::test::TDesktopSession;
using zel::test::WaitUntil;

namespace {

const std::string kBuild = std::string(ZEL_BINARY_DIR) + "/agent/";
const std::string kShots = std::string(ZEL_BINARY_DIR) + "/screenshots/";
constexpr int kPanelW = 175, kPanelH = 101;

class DesktopAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Desk.Ready()) GTEST_SKIP() << "no desktop for this test: " << Desk.Error();
    fs::create_directories(Dir.Path() + "run");
    fs::create_directories(kShots);
    for (auto* f : {"ZelWinCloudService", "ZelWinCloudService.png", "AppUpdate.png"})
      fs::copy_file(kBuild + f, Dir.Path() + f);
    // Nothing leaves the machine: every address of the cloud and the probes is a closed loopback port.
    zel::test::WriteFile(Dir.Path() + "AppFiles/Config/Agent.ini",
                         "[OpenApi]\r\nBaseUrl=https://127.0.0.1:9\r\n[Network]\r\nProbeUrl=http://127.0.0.1:9/\r\n"
                         "PingTarget=127.0.0.1\r\nIpEchoUrl=http://127.0.0.1:9/\r\n");
  }
  void WriteSerialNumber() {
    zel::test::WriteFile(Dir.Path() + "AppFiles/Config/Config.ini",
                         "[ScaleInfo]\r\nZEL_Scale_MachineNo=ZEL202400001234567\r\n\r\n[LabPrtInfo]\r\n"
                         "ZEL_LabPrt_Version=L1\r\n\r\n[PosPrtInfo]\r\nZEL_PosPrt_Version=P1\r\n");
  }
  bool Start() {
    platform::TChildProcess::TOptions o;
    o.Cwd = Dir.Path();
    o.Env = Desk.Env();
    o.Env.push_back({"ZEL_RUNTIME_DIR", Dir.Path() + "run"});
    o.Env.push_back({"LANG", "C.UTF-8"});
    return Agent.Start("/bin/sh", {"-c", "exec ./ZelWinCloudService > out.txt 2>&1"}, o);
  }
  std::string Log() const {
    return Dir.Path() + "AppFiles/AppLog/" + TLogClass::DayText(TLogClass::TClock::now()) + "/zelLog";
  }
  std::vector<std::string> Messages() const { return zel::test::LogMessages(Log()); }
  bool Logged(const std::string& line, std::chrono::milliseconds limit = 20s) const {
    return WaitUntil([&] {
      for (auto& m : Messages())
        if (m == line) return true;
      return false;
    }, limit);
  }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (auto& m : Messages()) n += m == line;
    return n;
  }
  // The docked icon's centre, once the agent's icon is in the tray.
  zel::test::TWindowGeometry Icon() {
    std::vector<std::string> icons;
    EXPECT_TRUE(WaitUntil([&] { return !(icons = Desk.TrayIcons()).empty(); }, 20s)) << "no icon docked";
    if (icons.empty()) return {};
    auto g = Desk.Geometry(icons.front());
    EXPECT_TRUE(g.has_value());
    return g.value_or(zel::test::TWindowGeometry{});
  }
  // Clicks the icon and waits for the menu; the cursor position of the click.
  std::pair<int, int> OpenMenu(int button = 1) {
    auto g = Icon();
    int x = g.X + g.Width / 2, y = g.Y + g.Height / 2;
    size_t before = Count("当前分辨率：1280x800");
    Desk.Click(x, y, button);
    EXPECT_TRUE(WaitUntil([&] { return Count("当前分辨率：1280x800") > before; }, 20s));
    EXPECT_TRUE(WaitUntil([&] { return !Desk.VisibleWindow("Form2").empty(); }, 20s)) << "the menu did not show";
    return {x, y};
  }
  bool MenuClosed() {
    return WaitUntil([&] { return Desk.VisibleWindow("Form2").empty(); }, 20s);
  }

  TDesktopSession Desk;
  zel::test::TTempDir Dir;
  platform::TChildProcess Agent;
};

TEST_F(DesktopAgent, TheIconDocksAndEitherButtonOpensTheMenuWithItsCornerAtTheCursor) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  for (int button : {1, 3}) {
    auto [x, y] = OpenMenu(button);
    EXPECT_TRUE(Logged("点击坐标 ：X : " + std::to_string(x) + "Y : " + std::to_string(y)));
    auto menu = Desk.Geometry(Desk.VisibleWindow("Form2"));
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->X, x - kPanelW);
    EXPECT_EQ(menu->Y, y - kPanelH);
    EXPECT_EQ(menu->Width, kPanelW);
    EXPECT_EQ(menu->Height, kPanelH);
    if (button == 1) Desk.Screenshot(kShots + "tray-menu.png");
    // A click anywhere outside the panel closes it, and does nothing else.
    Desk.Click(200, 200);
    EXPECT_TRUE(MenuClosed());
  }
  EXPECT_TRUE(Agent.Running());
  // The serial-number row only closes the menu.
  auto [x, y] = OpenMenu();
  Desk.Click(x - kPanelW + 60, y - kPanelH + 16);
  EXPECT_TRUE(MenuClosed());
  EXPECT_TRUE(Agent.Running());
}

TEST_F(DesktopAgent, TheVersionRowClosesTheMenuAndStartsTheUpgradeCheck) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  auto [x, y] = OpenMenu();
  Desk.Click(x - kPanelW + 60, y - kPanelH + 33 + 16);
  EXPECT_TRUE(MenuClosed());
  // The check runs with notices for the user: with no cloud to answer, it says so in a message box.
  EXPECT_TRUE(Logged("OrdExut-> 终端服务更新：请求软件更新包交互失败, 终止软件更新"));
  ASSERT_TRUE(Logged("[message] 更新信息获取失败，请重试。"));
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = Desk.VisibleWindow("Zelora终端服务")).empty(); }, 20s));
  Desk.Key(box, "Return");
  EXPECT_TRUE(WaitUntil([&] { return Desk.VisibleWindow("Zelora终端服务").empty(); }, 20s));
  EXPECT_TRUE(Agent.Running());
}

TEST_F(DesktopAgent, TheExitRowAsksAndOnlyYesEndsTheAgentWithItsLastLine) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  const std::string ask = "退出将无法使用智能终端功能，是否确定退出？";
  for (bool yes : {false, true}) {
    auto [x, y] = OpenMenu();
    Desk.Click(x - kPanelW + 60, y - kPanelH + 66 + 17);
    EXPECT_TRUE(MenuClosed());
    std::string box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = Desk.VisibleWindow("Zelora终端服务")).empty(); }, 20s));
    ASSERT_TRUE(Logged("[confirm] " + ask));
    if (!yes) {
      Desk.Screenshot(kShots + "exit-confirmation.png");
      Desk.Key(box, "alt+n");
      ASSERT_TRUE(Logged("[confirm] " + ask + " -> no"));
      EXPECT_TRUE(Agent.Running());
      EXPECT_FALSE(Desk.TrayIcons().empty());
    } else {
      Desk.Key(box, "Return");  // Yes is the default
      auto code = Agent.Wait(20s);
      ASSERT_TRUE(code.has_value()) << "the agent must end after Yes";
      EXPECT_EQ(*code, 0);
      EXPECT_EQ(Messages().back(), "程序终止");
      EXPECT_TRUE(WaitUntil([&] { return Desk.TrayIcons().empty(); }, 20s));
    }
  }
}

TEST_F(DesktopAgent, ASecondStartSaysSoInAMessageBoxAndLeavesTheFirstAlone) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  size_t logBefore = zel::test::ReadFile(Log()).size();
  platform::TChildProcess second;
  platform::TChildProcess::TOptions o;
  o.Cwd = Dir.Path();
  o.Env = Desk.Env();
  o.Env.push_back({"ZEL_RUNTIME_DIR", Dir.Path() + "run"});
  ASSERT_TRUE(second.Start("/bin/sh", {"-c", "exec ./ZelWinCloudService > second.txt 2>&1"}, o));
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = Desk.VisibleWindow("Zelora终端服务")).empty(); }, 20s));
  EXPECT_TRUE(second.Running()) << "the box waits for its reader";
  Desk.Key(box, "Return");
  auto code = second.Wait(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_NE(zel::test::ReadFile(Dir.Path() + "second.txt").find("程序正在运行，请勿重复启动！请在桌面右下角小托盘处查看。"),
            std::string::npos);
  EXPECT_EQ(zel::test::ReadFile(Log()).size(), logBefore);
  EXPECT_TRUE(Agent.Running());
}

TEST_F(DesktopAgent, WithoutASerialNumberAMessageBoxSaysSoAndTheAgentEndsWhenItIsClosed) {
  ASSERT_TRUE(Start());
  const std::string text = "获取设备SN号失败！服务已退出,请关闭占用称重串口的程序重新打开服务或重新开机";
  ASSERT_TRUE(Logged("[message] " + text));
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = Desk.VisibleWindow("Zelora终端服务")).empty(); }, 20s));
  EXPECT_TRUE(Agent.Running()) << "the message box waits for its reader";
  Desk.Screenshot(kShots + "message-box.png");
  Desk.Key(box, "Return");
  auto code = Agent.Wait(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  auto m = Messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], "TFormMainServe.FormCreate ： 获取设备SN号失败！程序已退出");
  EXPECT_EQ(m.back(), "程序终止");
}

}  // namespace
