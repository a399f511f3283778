// The agent on a desktop, as its operator meets it: the icon in a real tray host (XEmbed, or StatusNotifierItem
// where that is all the desktop hosts), the menu under a click, the exit confirmation, the start-up message box,
// the version row's upgrade check against the development cloud with its prompt. Each test has its own Xvfb,
// session bus, dunst and tray host.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "integration/session/SessionPeers.h"
#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uDebianPackage.h"
#include "tests/support/uDesktopSession.h"
#include "tests/support/uFilePattern.h"
#include "tests/support/uBuildPaths.h"

namespace fs = std::filesystem;
using namespace zel;
using namespace std::chrono_literals;
using zel::test::TDesktopSession;
using zel::test::TTrayHost;
using zel::test::WaitUntil;

namespace {

const std::string kBuild = zel::test::BinaryDir() + "/agent/";
const std::string kShots = zel::test::BinaryDir() + "/screenshots/";
constexpr int kPanelW = 175, kPanelH = 101;

class DesktopAgent : public ::testing::Test {
 protected:
  explicit DesktopAgent(TTrayHost tray = TTrayHost::XEmbed) : Desk(tray) {}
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
  // Whatever the test did, GTK had nothing to complain about on the agent's error output.
  void TearDown() override {
    if (!fs::exists(Dir.Path() + "out.txt")) return;
    std::istringstream out(zel::test::ReadFile(Dir.Path() + "out.txt"));
    for (std::string line; std::getline(out, line);)
      EXPECT_TRUE(line.find("-CRITICAL **") == std::string::npos && line.find("-WARNING **") == std::string::npos)
          << line;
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
  std::string LogText() const { return zel::test::LogTextOfAllDays(Dir.Path() + "AppFiles/AppLog/"); }
  std::vector<std::string> Messages() const { return zel::test::MessagesOfLogText(LogText()); }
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
  // The menu opened by a press at (x, y): its two lines written, its panel's lower-right corner there.
  void ExpectMenuAt(int x, int y) {
    EXPECT_TRUE(Logged("点击坐标 ：X : " + std::to_string(x) + "Y : " + std::to_string(y)));
    EXPECT_TRUE(Logged("当前分辨率：1280x800"));
    std::string id;
    ASSERT_TRUE(WaitUntil([&] { return !(id = Desk.VisibleWindow("Form2")).empty(); }, 20s)) << "the menu did not show";
    auto menu = Desk.Geometry(id);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->X, x - kPanelW);
    EXPECT_EQ(menu->Y, y - kPanelH);
    EXPECT_EQ(menu->Width, kPanelW);
    EXPECT_EQ(menu->Height, kPanelH);
  }
  void ClickVersionRow() {
    auto [x, y] = OpenMenu();
    Desk.Click(x - kPanelW + 60, y - kPanelH + 33 + 16);
    EXPECT_TRUE(MenuClosed());
  }
  // The message box with `text` is shown, and goes when its reader presses Return.
  void ReadMessageBox(const std::string& text) {
    ASSERT_TRUE(Logged("[message] " + text));
    std::string box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = Desk.VisibleWindow("Zelora终端服务")).empty(); }, 20s));
    Desk.Key(box, "Return");
    EXPECT_TRUE(WaitUntil([&] { return Desk.VisibleWindow("Zelora终端服务").empty(); }, 20s));
  }
  // `press` opens the menu anew at (x, y).
  void PressOpensMenuAt(const std::function<void()>& press, int x, int y) {
    const std::string line = "点击坐标 ：X : " + std::to_string(x) + "Y : " + std::to_string(y);
    size_t before = Count(line);
    press();
    ASSERT_TRUE(WaitUntil([&] { return Count(line) > before; }, 20s)) << "no press reached the agent";
    ExpectMenuAt(x, y);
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
    ExpectMenuAt(x, y);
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

TEST_F(DesktopAgent, TheIconsTooltipGivesWayToTheMenuAndComesBackAfterIt) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  auto icon = Icon();
  int x = icon.X + icon.Width / 2, y = icon.Y + icon.Height / 2;
  // The tooltip is a window of the program's own, named as the docked icon is.
  unsigned long docked = std::stoul(Desk.TrayIcons().front(), nullptr, 16);
  auto tooltip = [&] {
    std::istringstream ids(Desk.Run("xdotool search --onlyvisible --name '^ZelWinCloudService$'"));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && std::stoul(id) != docked) return id;
    return std::string();
  };
  Desk.MoveTo(x, y);
  ASSERT_TRUE(WaitUntil([&] { return !tooltip().empty(); }, 20s)) << "no tooltip while the pointer rests on the icon";
  PressOpensMenuAt([&] { Desk.Click(x, y); }, x, y);
  EXPECT_TRUE(WaitUntil([&] { return tooltip().empty(); }, 20s)) << "the tooltip covers the menu";
  Desk.Click(200, 200);
  EXPECT_TRUE(MenuClosed());
  // The pointer comes back onto the icon as a hand moves it: a step at a time, a pixel each, while it rests there.
  // GTK ends the menu's pointer grab only as the next pointer events arrive, and the events of the first steps
  // may go into that; a hand's next small move shows the tooltip. Each rest is longer than GTK's hover delay
  // (500 ms), which every step starts again.
  Desk.MoveTo(x - 4, y - 4);
  bool back = false;
  for (int step = 0; step < 10 && !back; ++step) {
    Desk.MoveTo(x + step % 2, y);
    back = WaitUntil([&] { return !tooltip().empty(); }, 2s);
  }
  EXPECT_TRUE(back) << "the tooltip did not come back";
}

TEST_F(DesktopAgent, TheVersionRowClosesTheMenuAndStartsTheUpgradeCheck) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  ClickVersionRow();
  // The check runs with notices for the user: with no cloud to answer, it says so in a message box.
  EXPECT_TRUE(Logged("OrdExut-> 终端服务更新：请求软件更新包交互失败, 终止软件更新"));
  ReadMessageBox("更新信息获取失败，请重试。");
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
  size_t logBefore = LogText().size();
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
  EXPECT_EQ(LogText().size(), logBefore);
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
  EXPECT_EQ(*code, 3) << "not a normal end: the service manager tries again";
  auto m = Messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], "TFormMainServe.FormCreate ： 获取设备SN号失败！程序已退出");
  EXPECT_EQ(m.back(), "程序终止");
}

// A desktop whose tray hosts only StatusNotifierItems: no XEmbed tray manager, a watcher and an SNI host.
class SniDesktopAgent : public DesktopAgent {
 protected:
  SniDesktopAgent() : DesktopAgent(TTrayHost::StatusNotifier) {}
  std::string Item() const { return "org.kde.StatusNotifierItem-" + std::to_string(Agent.Pid()) + "-1"; }
  // Calls the item as a host does.
  std::string CallItem(const std::string& method, const std::string& args) {
    return Desk.Run("gdbus call --session --dest " + Item() + " --object-path /StatusNotifierItem --method " + method +
                    " " + args);
  }
};

TEST_F(SniDesktopAgent, TheIconIsAStatusNotifierItemAndAClickInTheHostOpensTheMenuAtTheCursor) {
  WriteSerialNumber();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Logged("类初始化完毕!"));
  ASSERT_TRUE(WaitUntil([&] { return Desk.SniItems() == std::vector<std::string>{Item()}; }, 20s))
      << "not registered with the watcher";
  ASSERT_TRUE(WaitUntil([&] { return Desk.HostLog().find("Adding widget for " + Item()) != std::string::npos; }, 20s))
      << Desk.HostLog();
  struct TProperty {
    const char* Name;
    std::string Shown;  // as gdbus prints the value
  };
  for (const TProperty& p : std::vector<TProperty>{{"Title", "(<'Zelora终端服务'>,)"},
                                                   {"ToolTip", "(<('', @a(iiay) [], 'Zelora终端服务', '')>,)"},
                                                   {"Status", "(<'Active'>,)"},
                                                   {"Category", "(<'ApplicationStatus'>,)"},
                                                   {"ItemIsMenu", "(<false>,)"}})
    EXPECT_EQ(CallItem("org.freedesktop.DBus.Properties.Get", std::string("org.kde.StatusNotifierItem ") + p.Name),
              p.Shown);
  // The host draws the picture at the right end of its bar.
  auto bar = Desk.SniBar();
  ASSERT_TRUE(bar.has_value());
  int size = TDesktopSession::kSniBarHeight;
  int x = bar->X + bar->Width - size / 2, y = bar->Y + bar->Height / 2;
  Desk.Screenshot(kShots + "sni-tray.png");
  EXPECT_GT(std::atoi(zel::test::Capture("convert '" + kShots + "sni-tray.png' -crop " + std::to_string(size) + "x" +
                                         std::to_string(size) + "+" + std::to_string(bar->X + bar->Width - size) +
                                         "+" + std::to_string(bar->Y) + " -format %k info:")
                          .c_str()),
            8)
      << "no picture where the icon is";

  // A click on it in the host: the host calls Activate with the place of the click.
  PressOpensMenuAt([&] { Desk.Click(x, y); }, x, y);
  Desk.Screenshot(kShots + "sni-tray-menu.png");
  Desk.Click(200, 200);
  EXPECT_TRUE(MenuClosed());
  // The host opens a D-Bus menu on its right button, which the item has none of; other hosts call ContextMenu
  // (and SecondaryActivate on the middle button): our menu again, at the place given.
  for (const char* method : {"ContextMenu", "SecondaryActivate"}) {
    SCOPED_TRACE(method);
    PressOpensMenuAt([&] { CallItem(std::string("org.kde.StatusNotifierItem.") + method, "600 400"); }, 600, 400);
    Desk.Click(200, 200);
    EXPECT_TRUE(MenuClosed());
  }

  // A watcher that restarts finds the item again.
  Desk.StopWatcher();
  ASSERT_TRUE(WaitUntil([&] { return !Desk.HasOwner("org.kde.StatusNotifierWatcher"); }, 20s));
  ASSERT_TRUE(Desk.StartWatcher());
  EXPECT_TRUE(WaitUntil([&] { return Desk.SniItems() == std::vector<std::string>{Item()}; }, 20s))
      << "not registered again";

  // The exit hides the icon: the item's name is gone and the watcher forgets it.
  PressOpensMenuAt([&] { CallItem("org.kde.StatusNotifierItem.Activate", "500 300"); }, 500, 300);
  Desk.Click(500 - kPanelW + 60, 300 - kPanelH + 66 + 17);
  std::string box;
  ASSERT_TRUE(WaitUntil([&] { return !(box = Desk.VisibleWindow("Zelora终端服务")).empty(); }, 20s));
  std::string item = Item();
  Desk.Key(box, "Return");
  ASSERT_TRUE(Agent.Wait(20s).has_value());
  EXPECT_FALSE(Desk.HasOwner(item));
  EXPECT_TRUE(WaitUntil([&] { return Desk.SniItems().empty(); }, 20s));
}

// The version row against the development cloud: the agent's upgrade query, and an offer the operator takes.
class DesktopUpgrade : public DesktopAgent {
 protected:
  static constexpr const char* kSN = "ZEL202400001234567";
  void SetUp() override {
    DesktopAgent::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Cloud.Ready()) << Cloud.Timeline();
    // A test installer: writes its argument vector, one per line.
    zel::test::WriteFile(Dir.Path() + "pkg", zel::test::kArgsRecorder);
    fs::permissions(Dir.Path() + "pkg", fs::perms::owner_all);
    // The cloud answers; the reachability probe does not, so no start-up synchronisation asks before the row does.
    zel::test::WriteFile(Dir.Path() + "AppFiles/Config/Agent.ini",
                         "[OpenApi]\r\nBaseUrl=" + Cloud.BaseUrl + "\r\nCaFile=" + Cloud.CaFile +
                             "\r\n[Network]\r\nProbeUrl=http://127.0.0.1:9/\r\nPingTarget=127.0.0.1\r\n"
                             "IpEchoUrl=http://127.0.0.1:9/\r\n[Drives]\r\nD=" + Dir.Path() + "drives/D\r\n"
                             "[Install]\r\nPackageCommand=\"" + Dir.Path() + "pkg\" install -y\r\n");
    WriteSerialNumber();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Logged("类初始化完毕!"));
  }
  std::string PackageFolder() { return Dir.Path() + "drives/D/zelWinCloudDownload/AppPackages/"; }

  zel::test::TDevCloudPeer Cloud;
};

TEST_F(DesktopUpgrade, TheVersionRowAsksTheCloudWithTheAgentsVersion) {
  ClickVersionRow();
  zel::test::TJson asked;
  ASSERT_TRUE(WaitUntil([&] {
    asked = Cloud.Terminal(kSN).value("upgrade_requests", zel::test::TJson::array());
    return !asked.empty();
  }, 20s)) << Cloud.Timeline();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["operationSign"], "ota");
  EXPECT_EQ(asked[0]["sn"], kSN);
  EXPECT_EQ(asked[0]["version"], "1.0.5");
  // Nothing on offer: the operator is told so.
  ReadMessageBox("当前版本已最新");
  EXPECT_TRUE(Agent.Running());
}

TEST_F(DesktopUpgrade, YesInThePromptDownloadsThePackageAndInstallsIt) {
  const std::string url = Cloud.BaseUrl + "/files/agent_9.9.9.deb";
  ASSERT_TRUE(Cloud.PutBytes("/control/files/agent_9.9.9.deb", zel::test::MinimalDebianPackage()));
  ASSERT_TRUE(Cloud.PutBytes("/control/answers/upgrade",
                             R"({"message_sign":"ota-ask","command":{"ota":{"status":"1000","name":"9.9.9","filePath":")" +
                                 url + R"(","isforce":0,"release_notes":"n"}}})"));
  ClickVersionRow();
  const std::string title = "Zelora终端服务升级提示";
  std::string dialog;
  ASSERT_TRUE(WaitUntil([&] { return !(dialog = Desk.VisibleWindow(title)).empty(); }, 20s)) << Cloud.Timeline();
  auto frame = Desk.Geometry(dialog);
  ASSERT_TRUE(frame.has_value());
  Desk.Click(frame->X + 90 + 52, frame->Y + 312 + 16);  // btn1 "是"
  EXPECT_TRUE(WaitUntil([&] { return Desk.VisibleWindow(title).empty(); }, 20s));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Dir.Path() + "pkg.args"); }, 60s)) << Cloud.Timeline();
  const std::string package = PackageFolder() + "agent_9.9.9.deb";
  EXPECT_EQ(zel::test::ReadFile(Dir.Path() + "pkg.args"), Dir.Path() + "pkg\ninstall\n-y\n" + package + "\n");
  // Installed: the package goes once its installer has ended well.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(package); }, 20s));
  auto reply = Cloud.ReplyTo(kSN, "ota-ask");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["Status"], 1);
  EXPECT_TRUE(Logged("OrdExut-> 终端服务更新：更新包文件下载成功: " + package));
  // The icon leaves the tray before the installer starts.
  EXPECT_TRUE(Desk.TrayIcons().empty());
}

}  // namespace
