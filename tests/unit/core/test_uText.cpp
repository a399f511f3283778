// Trimming and whole numbers.
#include "core/uText.h"

#include <gtest/gtest.h>

using namespace zel;

TEST(Text, TrimsTheGivenBlanksOnly) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(" \r\n\t"), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\va\f"), "\va\f");  // tool output and settings keep vertical tab and form feed
  EXPECT_EQ(Trim("\v a \f", kCSpaces), "a");
  EXPECT_EQ(Trim("x", kCSpaces), "x");
  EXPECT_EQ(TrimView(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimView("  ", " "), "");
  EXPECT_EQ(TrimEnd("  a b \r\n"), "  a b");
  EXPECT_EQ(TrimEnd(" \r\n"), "");
  EXPECT_EQ(TrimEnd("a\t", "\r\n "), "a\t");
}

TEST(Text, WholeNumbers) {
  EXPECT_EQ(StrToInt("0"), 0);
  EXPECT_EQ(StrToInt("+42"), 42);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-0009794000"), -9794000);
}

TEST(Text, AnythingElseIsNotAValidIntegerValue) {
  for (const char* bad : {"", "+", "-", "+-1", "++1", " 1", "1 ", "1.0", "1e3", "0x10", "12a", "\n5"}) {
    try {
      StrToInt64(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
  EXPECT_THROW(StrToInt64("9223372036854775808"), std::invalid_argument);
  EXPECT_THROW(StrToInt("2147483648"), std::invalid_argument);
  EXPECT_THROW(StrToInt("-2147483649"), std::invalid_argument);
  EXPECT_STREQ(NotAnInteger("x").what(), "'x' is not a valid integer value");
}
