// Day names of the log folders and files.
#include "core/uDayName.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

std::time_t LocalMidnight(int y, int m, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(DayName, ReadsDaysOfTheCalendarOnly) {
  struct TCase {
    const char* Text;
    bool Ok;
    int Y = 0, M = 0, D = 0;
  };
  const TCase cases[] = {
      {"2024_05_01", true, 2024, 5, 1}, {"2024_5_1", true, 2024, 5, 1},   {"2024_02_29", true, 2024, 2, 29},
      {"2000_02_29", true, 2000, 2, 29}, {"2024_12_31", true, 2024, 12, 31}, {"2023_02_29", false, 0, 0, 0},
      {"1900_02_29", false, 0, 0, 0},             {"2024_04_31", false, 0, 0, 0},            {"2024_13_01", false, 0, 0, 0},
      {"2024_00_10", false, 0, 0, 0},             {"2024_05_00", false, 0, 0, 0},            {"2024-05-01", false, 0, 0, 0},
      {"notes", false, 0, 0, 0},                  {"", false, 0, 0, 0},                      {"2024_05_01x", false, 0, 0, 0},
      {"24_05_01", false, 0, 0, 0},               {"+2024_05_01", false, 0, 0, 0},           {" 2024_05_01", false, 0, 0, 0},
      {"2024_005_01", false, 0, 0, 0},            {"0000_01_01", false, 0, 0, 0},
  };
  for (auto& c : cases) {
    std::time_t t = 0;
    EXPECT_EQ(ParseDayName(c.Text, t), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(t, LocalMidnight(c.Y, c.M, c.D)) << c.Text;
    }
  }
}

}  // namespace
}  // namespace zel
