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

// The reader every caller goes through: one table of texts, each read as a signed 32-bit, an unsigned 16-bit
// and a signed 64-bit number (nullopt written as "-").
TEST(Text, TryStrToIntTable) {
  struct TCase {
    const char* Text;
    int Base;
    std::optional<int32_t> AsInt32;
    std::optional<uint16_t> AsUInt16;
    std::optional<int64_t> AsInt64;
  };
  const std::optional<int32_t> no32;
  const std::optional<uint16_t> no16;
  const std::optional<int64_t> no64;
  const TCase cases[] = {
      {"0", 10, 0, 0, 0},
      {"42", 10, 42, 42, 42},
      {"+42", 10, 42, no16, 42},  // unsigned: digits only, no sign
      {"-42", 10, -42, no16, -42},
      {"-0", 10, 0, no16, 0},
      {"007", 10, 7, 7, 7},
      {"65535", 10, 65535, 65535, 65535},
      {"65536", 10, 65536, no16, 65536},  // beyond the type
      {"2147483647", 10, INT32_MAX, no16, INT32_MAX},
      {"2147483648", 10, no32, no16, 2147483648LL},
      {"-2147483648", 10, INT32_MIN, no16, INT32_MIN},
      {"-2147483649", 10, no32, no16, -2147483649LL},
      {"9223372036854775807", 10, no32, no16, INT64_MAX},
      {"-9223372036854775808", 10, no32, no16, INT64_MIN},
      {"9223372036854775808", 10, no32, no16, no64},
      {"-9223372036854775809", 10, no32, no16, no64},
      {"99999999999999999999999", 10, no32, no16, no64},  // beyond 64 bits
      {"", 10, no32, no16, no64},
      {"+", 10, no32, no16, no64},
      {"-", 10, no32, no16, no64},
      {"+-1", 10, no32, no16, no64},
      {"--1", 10, no32, no16, no64},
      {" 1", 10, no32, no16, no64},  // blanks are the caller's to trim
      {"1 ", 10, no32, no16, no64},
      {"\t1", 10, no32, no16, no64},
      {"12a", 10, no32, no16, no64},  // trailing junk
      {"1.0", 10, no32, no16, no64},
      {"1e3", 10, no32, no16, no64},
      {"7008", 16, 0x7008, 0x7008, 0x7008},
      {"fFfF", 16, 0xFFFF, 0xFFFF, 0xFFFF},
      {"-1f", 16, -0x1F, no16, -0x1F},
      {"0x10", 16, no32, no16, no64},  // no prefix
      {"10000", 16, 0x10000, no16, 0x10000},
      {"g", 16, no32, no16, no64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.Text + "' base " + std::to_string(c.Base));
    EXPECT_EQ(TryStrToInt<int32_t>(c.Text, c.Base), c.AsInt32);
    EXPECT_EQ(TryStrToInt<uint16_t>(c.Text, c.Base), c.AsUInt16);
    EXPECT_EQ(TryStrToInt<int64_t>(c.Text, c.Base), c.AsInt64);
  }
  EXPECT_EQ(TryStrToInt<uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(TryStrToInt<uint64_t>("18446744073709551616"), std::nullopt);
  EXPECT_EQ(TryStrToInt<int8_t>("-128"), INT8_MIN);
  EXPECT_EQ(TryStrToInt<int8_t>("-129"), std::nullopt);
}

// Reading at the front leaves what follows; a failed read leaves the text as it was.
TEST(Text, TakeIntLeavesTheRest) {
  struct TCase {
    const char* Text;
    std::optional<int> Value;
    const char* Rest;
  };
  for (const TCase& c : {TCase{"6.1.0-18", 6, ".1.0-18"}, TCase{"1234 kB", 1234, " kB"}, TCase{"-3x", -3, "x"},
                         TCase{"x3", std::nullopt, "x3"}, TCase{" 3", std::nullopt, " 3"},
                         TCase{"-", std::nullopt, "-"}, TCase{"4294967296.", std::nullopt, "4294967296."},
                         TCase{"", std::nullopt, ""}}) {
    std::string_view t = c.Text;
    EXPECT_EQ(TakeInt<int>(t), c.Value) << c.Text;
    EXPECT_EQ(t, c.Rest) << c.Text;
  }
}
