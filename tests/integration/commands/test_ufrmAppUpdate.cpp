// The upgrade prompt on a real desktop (Xvfb): its controls where the designer put them, as GTK allocated them,
// and its three ways to close: "是", "否" and the frame, each clicked or asked for from outside the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "agent/commands/ufrmAppUpdate.h"
#include "platform/uMainLoop.h"
#include "tests/support/uDesktopSession.h"
#include "tests/support/uBuildPaths.h"

using namespace zel;
using namespace std::chrono_literals;
using zel::test::WaitUntil;

namespace {

const std::string kIcon = zel::test::SourceDir() + "/agent/shell/icons/AppUpdate.png";
const std::string kShots = zel::test::BinaryDir() + "/screenshots/";
const std::string kTitle = "Zelora终端服务升级提示";
const std::string kMessage = "当前版本v1.0.5\r\n升级版本v1.0.6\r\n更新内容：\r\n修复称重显示问题\r\n";

class UpgradeDialog : public ::testing::Test {
 public:
  // GTK opens its display once per process: one desktop for every test of this program.
  static void SetUpTestSuite() {
    Desk = new zel::test::TDesktopSession;
    if (!Desk->Ready()) return;
    std::filesystem::create_directories(kShots);
    ::setenv("DISPLAY", Desk->Display().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", Desk->Bus().c_str(), 1);
    Loop = new platform::TMainLoop;
    Ui = platform::CreateDesktopUserInterface(*Loop, {"Zelora终端服务", kIcon, nullptr}).release();
  }
  static void TearDownTestSuite() {
    delete Ui;
    delete Loop;
    delete Desk;
  }
  void SetUp() override {
    if (!Desk->Ready()) GTEST_SKIP() << "no desktop for this test: " << Desk->Error();
    ASSERT_NE(Ui, nullptr) << "the display did not open";
  }

  // Opens the dialog as the upgrade run does (from a thread of its own, onto the main loop, waiting), lets
  // `operate` act on it from a third thread, and answers what the callback got (nullopt: not called).
  std::optional<bool> Prompt(const std::function<void()>& operate) {
    std::atomic<bool> finished{false};
    std::optional<bool> answer;
    std::thread run([&] {
      Loop->Invoke([&] {
        TfrmAppUpdate dialog(*Ui, kIcon);
        dialog.MessageDialog(kTitle, kMessage, [&](bool a) { answer = a; });
      });
      finished = true;
      Loop->Post([] {});
    });
    std::thread user([&] {
      EXPECT_TRUE(WaitUntil([&] { return !Desk->VisibleWindow(kTitle).empty(); }, 20s)) << "no dialog";
      operate();
    });
    Loop->RunUntil([&] { return finished.load(); });
    run.join();
    user.join();
    EXPECT_EQ(TfrmAppUpdate::Open(), nullptr) << "the open dialog is forgotten once closed";
    return answer;
  }

  // Reads what the main loop holds, from any thread (the loop serves calls while the dialog is modal).
  template <class T>
  T OnMain(const std::function<T()>& fn) {
    T out{};
    Loop->Invoke([&] { out = fn(); });
    return out;
  }
  platform::TRect Allocation(const std::string& name) {
    return OnMain<platform::TRect>([&] {
      auto* d = TfrmAppUpdate::Open();
      return d && d->Form() ? d->Form()->Allocation(name).value_or(platform::TRect{}) : platform::TRect{};
    });
  }
  platform::TRect Frame() {
    return OnMain<platform::TRect>([&] {
      auto* d = TfrmAppUpdate::Open();
      return d && d->Form() ? d->Form()->ScreenFrame().value_or(platform::TRect{}) : platform::TRect{};
    });
  }
  void ClickControl(const std::string& name) {
    auto f = Frame();
    auto a = Allocation(name);
    Desk->Click(f.Left + a.Left + a.Width / 2, f.Top + a.Top + a.Height / 2);
  }

  static zel::test::TDesktopSession* Desk;
  static platform::TMainLoop* Loop;
  static platform::TUserInterface* Ui;
};

zel::test::TDesktopSession* UpgradeDialog::Desk = nullptr;
platform::TMainLoop* UpgradeDialog::Loop = nullptr;
platform::TUserInterface* UpgradeDialog::Ui = nullptr;

TEST_F(UpgradeDialog, ControlsSitWhereTheDesignPutsThemAndTheFormIsCentred) {
  auto answer = Prompt([&] {
    auto f = Frame();
    EXPECT_EQ(f.Width, 436);
    EXPECT_EQ(f.Height, 372);
    EXPECT_NEAR(f.Left, (zel::test::TDesktopSession::kScreenWidth - 436) / 2, 1);
    EXPECT_NEAR(f.Top, (zel::test::TDesktopSession::kScreenHeight - 372) / 2, 1);
    EXPECT_EQ(Allocation("image"), (platform::TRect{183, 8, 74, 74}));
    auto lbl1 = Allocation("lbl1");
    EXPECT_EQ(lbl1.Left, 8);
    EXPECT_EQ(lbl1.Top, 114);
    EXPECT_EQ(lbl1.Width, 420);
    EXPECT_GT(lbl1.Height, 0) << "sized to its text";
    EXPECT_EQ(Allocation("lbl2"), (platform::TRect{90, 256, 268, 48}));
    EXPECT_EQ(Allocation("btn1"), (platform::TRect{90, 312, 104, 32}));
    EXPECT_EQ(Allocation("btn2"), (platform::TRect{254, 312, 104, 32}));
    // A second offer meanwhile finds the open dialog, which is what refuses it.
    EXPECT_NE(OnMain<TfrmAppUpdate*>([] { return TfrmAppUpdate::Open(); }), nullptr);
    Desk->Screenshot(kShots + "upgrade-dialog.png");
    ClickControl("btn2");
  });
  EXPECT_EQ(answer, std::optional<bool>(false));
}

TEST_F(UpgradeDialog, EachWayOfClosingGivesItsAnswer) {
  struct TCase {
    const char* Way;
    std::function<void(UpgradeDialog&)> Close;
    std::optional<bool> Answer;
  };
  std::vector<TCase> cases = {
      {"是", [](UpgradeDialog& t) { t.ClickControl("btn1"); }, true},
      {"否", [](UpgradeDialog& t) { t.ClickControl("btn2"); }, false},
      {"frame", [](UpgradeDialog& t) { t.Loop->Invoke([] { TfrmAppUpdate::Open()->Form()->CloseByFrame(); }); },
       std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Way);
    EXPECT_EQ(Prompt([&] { c.Close(*this); }), c.Answer);
    EXPECT_TRUE(WaitUntil([&] { return Desk->VisibleWindow(kTitle).empty(); }, 20s));
  }
}

TEST(UpgradeDialogHeadless, WithoutADesktopTheHeadlessAnswerDecides) {
  for (bool setting : {false, true}) {
    std::vector<std::string> said;
    platform::THeadlessUserInterface headless({{"Upgrade", setting}}, [&](const std::string& t) { said.push_back(t); });
    std::optional<bool> answer;
    TfrmAppUpdate dialog(headless, kIcon);
    dialog.MessageDialog(kTitle, kMessage, [&](bool a) { answer = a; });
    EXPECT_EQ(answer, std::optional<bool>(setting));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "[confirm] " + kMessage + (setting ? " -> yes" : " -> no"));
  }
}

}  // namespace
