// Exact decimal reading of the module's weights and gravity.
#include "devices/uDecimal.h"

#include <gtest/gtest.h>

using namespace zel;

TEST(Decimal, ScaledDecimalIsExact) {
  struct {
    const char* Text;
    int Decimals;
    std::optional<int64_t> Value;
  } rows[] = {
      {"9.7949", 6, 9794900}, {"4.35", 3, 4350},        {" 1.250 ", 3, 1250},  {"-0.2", 3, -200},
      {"+3", 3, 3000},        {"1.0009", 3, 1000},      {"-1.0009", 3, -1000}, {".5", 3, 500},
      {"5.", 3, 5000},        {"9.7949E0", 6, 9794900}, {"97949e-4", 6, 9794900},
      {"", 3, std::nullopt},  {"abc", 3, std::nullopt}, {"1,5", 3, std::nullopt}, {"1.2.3", 3, std::nullopt},
      {"e5", 3, std::nullopt}, {"1e", 3, std::nullopt}, {"-", 3, std::nullopt},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(ScaledDecimal(r.Text, r.Decimals), r.Value);
  }
  EXPECT_GT(*ScaledDecimal("1e400", 6), int64_t(1) << 40);  // saturates instead of overflowing
  EXPECT_LT(*ScaledDecimal("-1e400", 6), -(int64_t(1) << 40));
}

// The driver tells a zero weight by the digits alone, whatever the sign, point and exponent.
TEST(Decimal, ParseDecimalKeepsSignificantDigitsAndExponent) {
  struct {
    const char* Text;
    bool Negative;
    const char* Digits;
    int Exponent;
  } rows[] = {
      {"0.000", false, "", -3}, {"-0", true, "", 0},        {"\t007.50 ", false, "750", -2},
      {"1.5e3", false, "15", 2}, {"-2E-2", true, "2", -2}, {"+.25", false, "25", -2},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.Text);
    auto d = ParseDecimal(r.Text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Negative, r.Negative);
    EXPECT_EQ(d->Digits, r.Digits);
    EXPECT_EQ(d->Exponent, r.Exponent);
  }
  for (const char* bad : {"", " ", "+", ".", "1e+", "1 2", "0x10", "1e5x"}) EXPECT_FALSE(ParseDecimal(bad)) << bad;
}
