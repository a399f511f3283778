// UTF-16 counting and conversion.
#include "core/uUtf16.h"

#include <gtest/gtest.h>

using namespace zel;

TEST(Utf16, CountsCodeUnits) {
  struct {
    const char* text;
    size_t units;
  } cases[] = {{"", 0}, {"abc", 3}, {"称重", 2}, {"é", 1}, {"😀", 2}, {"a😀b", 4}};
  for (auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

TEST(Utf16, LeftNeverSplitsACharacter) {
  EXPECT_EQ(Utf16Left("称重abc", 3), "称重a");
  EXPECT_EQ(Utf16Left("a😀b", 2), "a");
  EXPECT_EQ(Utf16Left("a😀b", 3), "a😀");
  EXPECT_EQ(Utf16Left("ab", 10), "ab");
}

TEST(Utf16, RoundTrips) {
  std::string s = "Zel 称重 😀 é";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xff"), std::u16string(1, u'\xFFFD'));
}
