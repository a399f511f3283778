// The log writer: line format, ordering under concurrency, the archive step and its retention rule.
#include "common/uLogClass.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/uCodePage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"

namespace fs = std::filesystem;
using namespace zel;
using zel::test::TTempDir;

namespace {

std::string DayOffset(int days) {
  return TLogClass::DayText(TLogClass::TClock::now() + std::chrono::hours(24) * days);
}

}  // namespace

TEST(LogClass, OneMessageGivesAnEmptyLineThenTheText) {
  TTempDir dir;
  zel::test::TLogCapture log(dir.Path());
  TLogClass::WriteLogln("程序启动! 当前APP版本:1.0.5");
  std::string text = log.Text();
  std::regex re(R"(^\[\d\d:\d\d:\d\d:\d\d\d\] >> \r\n\[\d\d:\d\d:\d\d:\d\d\d\] >> 程序启动! 当前APP版本:1\.0\.5\r\n$)");
  EXPECT_TRUE(std::regex_match(text, re)) << text;
}

TEST(LogClass, FormatPadsEveryField) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  auto t = TLogClass::TClock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(42);
  EXPECT_EQ(TLogClass::FormatLine(t, "x"), "[09:05:07:042] >> x\r\n");
  EXPECT_EQ(TLogClass::DayText(t), "2024_03_07");
}

TEST(LogClass, ManyThreadsKeepTheirOwnOrder) {
  TTempDir dir;
  zel::test::TLogCapture log(dir.Path());
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) TLogClass::WriteLogln("t" + std::to_string(t) + " " + std::to_string(i));
    });
  for (auto& t : ts) t.join();
  auto msgs = log.Messages();
  ASSERT_EQ(msgs.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (auto& m : msgs) {
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(m.c_str(), "t%d %d", &t, &i), 2) << m;
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
}

TEST(LogClass, NothingIsWrittenWithoutAnInstanceOrWhenDisabled) {
  TTempDir dir;
  TLogClass::WriteLogln("before");  // no instance: dropped
  zel::test::TLogCapture log(dir.Path());
  log.Log().Enabled = false;
  TLogClass::WriteLogln("disabled");
  log.Log().Enabled = true;
  TLogClass::WriteLogln("after");
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"after"});
}

TEST(LogClass, DestroyingWritesWhatIsQueued) {
  TTempDir dir;
  {
    zel::test::TLogCapture log(dir.Path());
    for (int i = 0; i < 5000; ++i) TLogClass::WriteLogln("line " + std::to_string(i));
  }
  auto msgs = zel::test::LogMessagesOfAllDays(dir.Path());
  ASSERT_EQ(msgs.size(), 5000u);
  EXPECT_EQ(msgs.back(), "line 4999");
}

TEST(LogClass, ArchiveStepPacksEarlierDaysAndKeepsTodayAndLater) {
  TTempDir dir;
  std::string root = dir.Path();
  std::string old1 = DayOffset(-2), old2 = DayOffset(-1), today = DayOffset(0), future = DayOffset(3);
  zel::test::WriteFile(root + old1 + "/zelLog", "old one\r\n");
  zel::test::WriteFile(root + old1 + "/deeper/ignored", "x");
  zel::test::WriteFile(root + old2 + "/zelLog", "old two\r\n");
  zel::test::WriteFile(root + old2 + ".zip", "stale archive to be replaced");
  zel::test::WriteFile(root + future + "/zelLog", "future\r\n");
  zel::test::WriteFile(root + "notes.txt", "not an archive");
  zel::test::WriteFile(root + DayOffset(-10) + ".zip", "too old");
  zel::test::WriteFile(root + DayOffset(-3) + ".zip", "recent");
  {
    zel::test::TLogCapture log(root);
    TLogClass::WriteLogln("today");  // the first record runs the archive step
    log.Log().Flush();
  }
  EXPECT_FALSE(fs::exists(root + old1));
  EXPECT_FALSE(fs::exists(root + old2));
  EXPECT_TRUE(fs::exists(root + old1 + ".zip"));
  EXPECT_TRUE(fs::exists(root + today + "/zelLog"));
  EXPECT_TRUE(fs::exists(root + future + "/zelLog"));  // sorts after today: left alone
  EXPECT_FALSE(fs::exists(root + "notes.txt"));
  EXPECT_FALSE(fs::exists(root + DayOffset(-10) + ".zip"));
  EXPECT_TRUE(fs::exists(root + DayOffset(-3) + ".zip"));
  // The archives are real zip files holding the top-level files under their bare names.
  for (auto& day : {old1, old2}) {
    std::string cmd = "unzip -t -q '" + root + day + ".zip' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << day;
    std::string list = "unzip -Z1 '" + root + day + ".zip' > '" + root + "list.out'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    EXPECT_EQ(zel::test::ReadFile(root + "list.out"), "zelLog\n");
    fs::remove(root + "list.out");
  }
}

TEST(LogClass, RetentionIsSevenDaysAfterTheArchivedDaysMidnight) {
  TTempDir dir;
  std::string root = dir.Path();
  TLogClass log(root);
  // An archive named for day D goes once the time is past D 00:00 + 168 h.
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  auto midnight = TLogClass::TClock::from_time_t(std::mktime(&tm));
  struct {
    std::chrono::seconds after;
    bool kept;
  } cases[] = {{std::chrono::hours(167), true}, {std::chrono::hours(168), true}, {std::chrono::hours(168) + std::chrono::seconds(1), false}};
  for (auto& c : cases) {
    zel::test::WriteFile(root + "2024_01_01.zip", "z");
    auto now = midnight + c.after;
    log.ArchiveStep(TLogClass::DayText(now), now);
    EXPECT_EQ(fs::exists(root + "2024_01_01.zip"), c.kept) << c.after.count();
  }
}

TEST(LogClass, UnrepresentableCharactersBecomeTheReplacement) {
  ASSERT_TRUE(platform::SetAnsiCodePage("GBK"));
  TTempDir dir;
  {
    zel::test::TLogCapture log(dir.Path());
    TLogClass::WriteLogln("称重 é ✓");
    std::string bytes = log.Text();
    std::string expected = platform::Utf8ToAnsi("称重 é ✓");
    EXPECT_NE(bytes.find(expected), std::string::npos);
    EXPECT_EQ(platform::AnsiToUtf8(expected).substr(0, 6), "称重");
  }
  platform::SetAnsiCodePage("UTF-8");
}
