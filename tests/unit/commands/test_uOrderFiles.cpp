// The file commands without a network: names derived from addresses, the size text, the upgrade decision and
// its prompt, the wallpaper command and the customisation dispatch.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "CommandFakes.h"
#include "agent/commands/uOrderExecute.h"
#include "common/uAppVersion.h"
#include "common/uGloFldDef.h"
#include "platform/uChildProcess.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"
#include "tests/support/uSessionBus.h"

using namespace zel;
using namespace std::chrono_literals;
using zel::test::TReply;
namespace fs = std::filesystem;

namespace {

// A user interface whose answers and notices are recorded; Confirm can be held open to test a second prompt.
class TRecordingUi : public platform::TUserInterface {
 public:
  void ShowMessage(const std::string& text) override {
    std::lock_guard lk(FLock);
    Messages.push_back(text);
  }
  bool Confirm(const std::string& topic, const std::string& text, bool) override {
    {
      std::lock_guard lk(FLock);
      Prompts.push_back(topic + ": " + text);
      FCv.notify_all();
    }
    // Held open as a modal prompt is: the main loop goes on serving calls meanwhile.
    if (Loop) Loop->RunUntil([&] {
      std::lock_guard lk(FLock);
      return !Hold;
    });
    std::lock_guard lk(FLock);
    return Answer;
  }
  void ShowBalloon(const std::string&, const std::string&, int) override {}
  void SetTrayHint(const std::string&) override {}
  void SetTrayVisible(bool v) override { Tray = v; }
  bool TrayVisible() const override { return Tray; }
  void Release() {
    {
      std::lock_guard lk(FLock);
      Hold = false;
    }
    if (Loop) Loop->Post([] {});
  }
  bool WaitPrompt() {
    std::unique_lock lk(FLock);
    return FCv.wait_for(lk, 10s, [&] { return !Prompts.empty(); });
  }
  std::vector<std::string> Messages, Prompts;
  bool Answer = false;
  bool Hold = false;
  bool Tray = true;
  platform::TMainLoop* Loop = nullptr;  // the loop the prompt is shown on

 private:
  std::mutex FLock;
  std::condition_variable FCv;
};

class OrderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopThread = std::thread([this] { Loop.Run(); });
    Exec.Settings.Ui = &Ui;
    Ui.Loop = &Loop;
    Exec.Settings.RetryPauseUnit = 1ms;
  }
  void TearDown() override {
    Loop.Quit();
    LoopThread.join();
  }
  bool Logged(const std::string& line) {
    auto m = Log.Messages();
    return std::find(m.begin(), m.end(), line) != m.end();
  }

  zel::test::TTempDir Dir;
  zel::test::TLogCapture Log{Dir.Path()};
  zel::test::TFakeCloud Cloud;
  zel::test::TFakeApps Apps;
  TRecordingUi Ui;
  platform::TMainLoop Loop;
  std::thread LoopThread;
  TOrdExutClass Exec{{Cloud, Apps, Loop, nullptr, nullptr}};
};

TEST_F(OrderFiles, FileNamesFromAddresses) {
  struct TCase {
    std::string Url, Name, Path;
  };
  const std::vector<TCase> cases = {
      {"https://h/files/a.zip", "a.zip", "/d/a.zip"},
      {"https://h/files/a.zip?v=1#x", "a.zip?v=1#x", "/d/a.zip?v=1#x"},  // taken unchanged
      {"https://h/files/a%20b.zip", "a%20b.zip", "/d/a%20b.zip"},
      {"noslash", "noslash", "/d/noslash"},
      {"", "", ""},
      // Not plain names: refused, as received or once decoded.
      {"https://h/files/", "", ""},
      {"https://h/files/.", ".", ""},
      {"https://h/files/..", "..", ""},
      {"https://h/files/%2e%2E", "%2e%2E", ""},
      {"https://h/files/x%2Fy", "x%2Fy", ""},
      {"https://h/files/x\\y", "x\\y", ""},
      {"https://h/files/x%5cy", "x%5cy", ""},
      {"https://h/files/x%00y", "x%00y", ""},
      {"https://h/files/x%1by", "x%1by", ""},
      {"https://h/files/x\x7fy", "x\x7fy", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exec.GetFileNameByUrl(c.Url), c.Name) << c.Url;
    EXPECT_EQ(Exec.SetFilePathByUrl(c.Url, "/d/"), c.Path) << c.Url;
  }
  EXPECT_EQ(Exec.SetFilePathByUrl("https://h/a.zip", ""), "");
}

TEST_F(OrderFiles, FormatFileSizeTable) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1 KB"},         {1536, "1.5 KB"},
      {1048575, "1024 KB"}, {1048576, "1 MB"},     {1572864, "1.5 MB"},    {1073741824, "1 GB"},
      {2415919104, "2.25 GB"}, {-5, "-5 B"},       {1100, "1.07 KB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(TOrdExutClass::FormatFileSize(n), text) << n;
}

// A resumed download writes a partial answer only where it asked for it to start.
TEST(RangeAnswer, WhatADownloadDoesWithEachAnswer) {
  using A = TOrdExutClass::TRangeAnswer;
  const struct {
    int64_t Offset;
    long Status;
    const char* Range;
    A Expected;
  } cases[] = {{0, 200, "", A::Append},
               {5000, 200, "", A::Restart},  // the range was ignored: the whole file comes
               {5000, 206, "bytes 5000-9999/10000", A::Append},
               {5000, 206, "bytes 5000-9999/*", A::Append},
               {5000, 206, "bytes 0-9999/10000", A::Refuse},
               {5000, 206, "bytes 5001-9999/10000", A::Refuse},
               {5000, 206, "", A::Refuse},
               {5000, 206, "bytes 5000-4999/10000", A::Refuse},
               {5000, 206, "bytes 5000-10000/10000", A::Refuse},
               {5000, 206, "bytes -5000-9999/10000", A::Refuse},
               {5000, 206, "items 5000-9999/10000", A::Refuse},
               {0, 206, "bytes 0-99/100", A::Append}};
  for (const auto& c : cases)
    EXPECT_EQ(TOrdExutClass::JudgeRangeAnswer(c.Offset, c.Status, c.Range), c.Expected)
        << c.Offset << " " << c.Status << " " << c.Range;
}

TEST_F(OrderFiles, UpgradeWithoutOfferRepliesAndNotifiesOnlyWhenAsked) {
  struct TCase {
    bool Fetched;
    std::string Status, Version;
    bool Show;
    std::string Message, Notice;
  };
  const std::string latest = "终端服务更新：当前版本已最新，没有升级包，状态码status：";
  const std::vector<TCase> cases = {
      {false, "", "", true, "终端服务更新：请求软件更新包交互失败, 终止软件更新", "更新信息获取失败，请重试。"},
      {false, "", "", false, "终端服务更新：请求软件更新包交互失败, 终止软件更新", ""},
      {true, "1000", AppVersion, true, latest + "1000", "当前版本已最新"},
      {true, "1000", AppVersion, false, latest + "1000", ""},
      {true, "999", "9.9.9", true, latest + "999", "当前版本已最新"},
  };
  for (const auto& c : cases) {
    Cloud.Replies.clear();
    Ui.Messages.clear();
    Cloud.UpgradeAnswer = c.Fetched;
    Cloud.Upgrade = {};
    Cloud.Upgrade.MsgSign = c.Fetched ? "offer" : "";
    Cloud.Upgrade.status = c.Status;
    Cloud.Upgrade.version = c.Version;
    EXPECT_EQ(Exec.SoftwareUpgrade(c.Show), 0);
    ASSERT_EQ(Cloud.Replies.size(), 1u) << c.Message;
    EXPECT_EQ(Cloud.Replies[0], (TReply{Cloud.Upgrade.MsgSign, 2, c.Message}));
    EXPECT_EQ(Ui.Messages, c.Notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Notice});
    EXPECT_TRUE(Ui.Prompts.empty());
  }
}

TEST_F(OrderFiles, AnOfferOfAnOlderVersionIsAnOfferAndTheUserCanDecline) {
  Cloud.UpgradeAnswer = true;
  Cloud.Upgrade = {"offer-7", "https://h/p.deb", "1000", "0.0.1", 0, "fixes"};
  Exec.SoftwareUpgrade(true);
  ASSERT_EQ(Ui.Prompts.size(), 1u);
  EXPECT_EQ(Ui.Prompts[0], std::string("Upgrade: 当前版本v") + AppVersion + "\r\n升级版本v0.0.1\r\n更新内容：\r\nfixes\r\n");
  EXPECT_EQ(Cloud.Replies, (std::vector<TReply>{{"offer-7", 2, "终端服务更新：用户选择不更新"}}));
  EXPECT_EQ(Ui.Messages, std::vector<std::string>{"用户取消更新"});
  EXPECT_TRUE(Logged("OrdExut-> 终端服务更新：非强制更新"));
}

TEST_F(OrderFiles, ASecondPromptWhileOneIsOpenIsRefused) {
  Cloud.UpgradeAnswer = true;
  Cloud.Upgrade = {"offer-8", "http://127.0.0.1:1/p.deb", "1000", "9.0.0", 0, ""};
  Ui.Hold = true;
  Ui.Answer = false;
  std::thread first([&] { Exec.SoftwareUpgrade(false); });
  ASSERT_TRUE(Ui.WaitPrompt());
  Exec.SoftwareUpgrade(false);
  EXPECT_TRUE(Logged("OrdExut-> 终端服务更新：升级弹窗重复弹出, 本次弹窗已取消"));
  Ui.Release();
  first.join();
  EXPECT_EQ(Ui.Prompts.size(), 1u);
  EXPECT_EQ(Cloud.Replies, (std::vector<TReply>{{"offer-8", 2, "终端服务更新：用户选择不更新"},
                                               {"offer-8", 2, "终端服务更新：用户选择不更新"}}));
}

TEST_F(OrderFiles, AForcedOfferDownloadsWithoutPromptAndReportsAFailedDownload) {
  AppPackagesPath = Dir.Path() + "packages/";
  Cloud.UpgradeAnswer = true;
  Cloud.Upgrade = {"offer-9", "http://127.0.0.1:1/p.deb", "1000", "9.0.0", 1, ""};
  Exec.SoftwareUpgrade(false);
  EXPECT_TRUE(Ui.Prompts.empty());
  EXPECT_TRUE(Logged("OrdExut-> 终端服务更新：强制更新"));
  EXPECT_EQ(Cloud.Replies, (std::vector<TReply>{{"offer-9", 2, "终端服务更新：更新包文件下载失败"}}));
  EXPECT_TRUE(fs::is_empty(AppPackagesPath));
}

class Wallpaper : public OrderFiles {
 protected:
  void SetUp() override {
    OrderFiles::SetUp();
    zel::test::WriteFile(Tool(), "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + Calls() + "'\nexit ${WALLPAPER_EXIT:-0}\n");
    fs::permissions(Tool(), fs::perms::owner_all);
    Exec.Settings.WallpaperCommand = {Tool(), "set", "%u", "%f"};
    Exec.Settings.DefaultWallpaper = Dir.Path() + "default wall.png";
    ASSERT_FALSE(Bus.Address().empty()) << "dbus-daemon did not start";
    Exec.Settings.DesktopSession.BusAddress = Bus.Address();
    Cloud.WallpaperAnswer = true;
    Cloud.Wallpaper = {"wall-1", "", 0, ""};
  }
  std::string Tool() { return Dir.Path() + "set-wallpaper"; }
  std::string Calls() { return Dir.Path() + "calls.txt"; }
  zel::test::TSessionBus Bus;  // the desktop user's session
};

// The command runs in the desktop user's session: it reaches that session's bus (here asked for its id, as
// gsettings would reach the settings service there). Where no session can be reached the change fails with
// the failure message, and the command is not run at all.
TEST_F(Wallpaper, TheCommandRunsInTheDesktopSessionOrNotAtAll) {
  zel::test::WriteFile(Exec.Settings.DefaultWallpaper, "png");
  const std::string seen = Dir.Path() + "seen-bus";
  zel::test::WriteFile(Tool(), "#!/bin/sh\ndbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
                               "org.freedesktop.DBus.GetId > '" + seen + "'\n");
  const std::string id = Bus.Id();
  ASSERT_FALSE(id.empty());
  struct TCase {
    const char* Name;
    std::string Address;
    std::string User;
    bool StopBus;
    bool Changed;
  };
  const std::string whoami = platform::RunConsole("id -un", std::chrono::seconds(10)).Output;
  const std::vector<TCase> cases = {
      {"the session of the agent's own user", Bus.Address(), "", false, true},
      {"the session's user named", Bus.Address(), whoami.substr(0, whoami.find('\n')), false, true},
      {"no session configured", "", "", false, false},
      {"a user that does not exist", Bus.Address(), "zel-no-such-user", false, false},
      {"the session has ended", Bus.Address(), "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Cloud.Replies.clear();
    fs::remove(seen);
    if (c.StopBus) Bus.Stop();
    Exec.Settings.DesktopSession = {c.Address, c.User};
    Exec.GetAndSetDesktopWallpaper();
    if (c.Changed) {
      EXPECT_EQ(Cloud.Replies, (std::vector<TReply>{{"wall-1", 1, "云端壁纸下载：默认壁纸替换成功"}}));
      EXPECT_NE(zel::test::ReadFile(seen).find(id), std::string::npos) << zel::test::ReadFile(seen);
    } else {
      EXPECT_EQ(Cloud.Replies,
                (std::vector<TReply>{{"wall-1", 2, "云端壁纸下载：默认壁纸替换失败: 检查SetDesktopWallpaper的错误"}}));
      EXPECT_FALSE(fs::exists(seen));
    }
  }
}

TEST_F(Wallpaper, AnEmptyAddressSetsTheDefaultPictureUnderTheOffersSign) {
  zel::test::WriteFile(Exec.Settings.DefaultWallpaper, "png");
  Exec.GetAndSetDesktopWallpaper();
  EXPECT_EQ(Cloud.Replies, (std::vector<TReply>{{"wall-1", 1, "云端壁纸下载：默认壁纸替换成功"}}));
  EXPECT_EQ(zel::test::ReadFile(Calls()),
            "set|file://" + Dir.Path() + "default%20wall.png|" + Dir.Path() + "default wall.png|");
  EXPECT_EQ(Cloud.SourNames, std::vector<std::string>{"custom_wallpaper"});
}

TEST_F(Wallpaper, OutcomesWithoutADownload) {
  struct TCase {
    bool Fetched, DefaultExists, ToolFails;
    int Status;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {false, true, false, 2, "云端壁纸下载：壁纸获取通信交互失败，更新壁纸终止"},
      {true, false, false, 2, "云端壁纸下载：默认壁纸替换失败 ： 默认壁纸不存在"},
      {true, true, true, 2, "云端壁纸下载：默认壁纸替换失败: 检查SetDesktopWallpaper的错误"},
  };
  for (const auto& c : cases) {
    Cloud.Replies.clear();
    Cloud.WallpaperAnswer = c.Fetched;
    fs::remove(Exec.Settings.DefaultWallpaper);
    if (c.DefaultExists) zel::test::WriteFile(Exec.Settings.DefaultWallpaper, "png");
    Exec.Settings.WallpaperCommand = {c.ToolFails ? "false" : Tool()};
    Exec.GetAndSetDesktopWallpaper();
    ASSERT_EQ(Cloud.Replies.size(), 1u);
    EXPECT_EQ(Cloud.Replies[0].Status, c.Status) << c.Message;
    EXPECT_EQ(Cloud.Replies[0].Message, c.Message);
  }
}

TEST_F(Wallpaper, OnlyTheCustomWallpaperKindIsActedOn) {
  zel::test::WriteFile(Exec.Settings.DefaultWallpaper, "png");
  for (const char* kind : {"custom_logo", "", "wallpaper"}) {
    TOrderMeg m;
    m.OrderName = "customized_peration_notice";
    m.StrValue = kind;
    Exec.OrderExecute(m);
  }
  EXPECT_TRUE(Cloud.Replies.empty());
  TOrderMeg m;
  m.OrderName = "customized_peration_notice";
  m.StrValue = "CUSTOM_Wallpaper";
  Exec.OrderExecute(m);
  EXPECT_EQ(Cloud.Replies, (std::vector<TReply>{{"wall-1", 1, "云端壁纸下载：默认壁纸替换成功"}}));
}

TEST_F(OrderFiles, InstallAndDistributionReplyUnderTheCommandsSign) {
  AppPackagesPath = Dir.Path() + "packages/";
  DownLoadFilesPath = Dir.Path() + "files/";
  TOrderMeg install;
  install.OrderName = "installApp";
  install.MsgSign = "i1";
  install.InstallerInfo.filesUrl = "https://h/files/..";
  Exec.OrderExecute(install);
  TOrderMeg dist;
  dist.OrderName = "filesDistribute";
  dist.MsgSign = "d1";
  dist.StrValue = "https://h/files/..,https://h/files/";
  Exec.OrderExecute(dist);
  EXPECT_EQ(Cloud.Replies,
            (std::vector<TReply>{{"i1", 2, "云端应用安装：安装包下载失败"},
                                 {"d1", 1, "云端文件下载：文件下载执行完成！但以下链接下载失败->https://h/files/..;https://h/files/;"}}));
}

}  // namespace
