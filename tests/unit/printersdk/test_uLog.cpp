// The library's day-file log and its clean-up of old files.
#include "printersdk/uLog.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/uTempDir.h"

using namespace zel::printersdk;
namespace fs = std::filesystem;

namespace {

TSdkLog::TClock::time_point Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return TSdkLog::TClock::from_time_t(std::mktime(&tm));
}

}  // namespace

TEST(SdkLog, WithoutFolderNothingIsWrittenOrCreated) {
  zel::test::TTempDir tmp;
  TSdkLog log(tmp / "ZELTempLog");
  log.Write("hello");
  log.CleanUp(TSdkLog::TClock::now());
  EXPECT_FALSE(fs::exists(tmp / "ZELTempLog"));
}

TEST(SdkLog, LineFormatAndDayFile) {
  zel::test::TTempDir tmp;
  fs::create_directories(tmp / "ZELTempLog");
  TSdkLog log(tmp / "ZELTempLog");
  auto t = Local(2024, 5, 1, 9, 8, 7) + std::chrono::milliseconds(42);
  log.Write("zelPosPrinterOpen 1", t);
  log.Write("second", t);
  EXPECT_EQ(tmp.Read("ZELTempLog/2024_05_01.txt"),
            "[09:08:07:042] >> zelPosPrinterOpen 1\r\n[09:08:07:042] >> second\r\n");
}

TEST(SdkLog, CleanUpDeletesFilesOlderThan72Hours) {
  zel::test::TTempDir tmp;
  for (auto name : {"2024_05_01.txt", "2024_05_02.txt", "2024_05_01.TXT", "2024_04_01.log"})
    tmp.Write(std::string("ZELTempLog/") + name, "x");
  fs::create_directories(tmp / "ZELTempLog/2024_04_02.txt");  // a folder, never a day file
  TSdkLog(tmp / "ZELTempLog").CleanUp(Local(2024, 5, 4, 0, 0, 1));
  EXPECT_FALSE(fs::exists(tmp / "ZELTempLog/2024_05_01.txt"));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/2024_05_02.txt"));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/2024_05_01.TXT"));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/2024_04_01.log"));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/2024_04_02.txt"));
}

TEST(SdkLog, CleanUpKeepsAFileExactlyAtTheLimit) {
  zel::test::TTempDir tmp;
  tmp.Write("ZELTempLog/2024_05_01.txt", "x");
  TSdkLog(tmp / "ZELTempLog").CleanUp(Local(2024, 5, 4, 0, 0, 0));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/2024_05_01.txt"));
}

TEST(SdkLog, NameThatIsNotADateStopsTheCleanUp) {
  zel::test::TTempDir tmp;
  // Visited in name order: 2024_01_01.txt goes, notes.txt stops the walk before x2024_01_03.txt.
  for (auto name : {"2024_01_01.txt", "notes.txt", "x2024_01_03.txt"}) tmp.Write(std::string("ZELTempLog/") + name, "x");
  TSdkLog(tmp / "ZELTempLog").CleanUp(Local(2024, 5, 4, 0, 0, 1));
  EXPECT_FALSE(fs::exists(tmp / "ZELTempLog/2024_01_01.txt"));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/notes.txt"));
  EXPECT_TRUE(fs::exists(tmp / "ZELTempLog/x2024_01_03.txt"));
}

TEST(SdkLog, ParseLogDate) {
  TSdkLog::TClock::time_point t;
  EXPECT_TRUE(ParseLogDate("2024_05_01", t));
  EXPECT_EQ(t, Local(2024, 5, 1, 0, 0, 0));
  EXPECT_TRUE(ParseLogDate("2024_5_1", t));
  EXPECT_TRUE(ParseLogDate("2024_02_29", t));
  for (auto bad : {"2023_02_29", "2024_13_01", "2024_00_10", "2024-05-01", "notes", "", "2024_05_01x", "24_05_01"})
    EXPECT_FALSE(ParseLogDate(bad, t)) << bad;
}
