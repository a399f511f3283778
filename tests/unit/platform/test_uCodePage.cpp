// Code page conversion at the boundaries.
#include "platform/uCodePage.h"
#include "platform/uTextCharset.h"

#include <gtest/gtest.h>

using namespace zel::platform;

TEST(CodePage, Utf8IsACopyAndGbkConverts) {
  ASSERT_TRUE(SetAnsiCodePage("UTF-8"));
  EXPECT_EQ(Utf8ToAnsi("称重"), "称重");
  ASSERT_TRUE(SetAnsiCodePage("GBK"));
  EXPECT_EQ(Utf8ToAnsi("称"), "\xB3\xC6");
  EXPECT_EQ(AnsiToUtf8("\xB3\xC6"), "称");
  // One '?' for each UTF-16 unit the code page lacks, as the system's converter on Windows gives it: a
  // character beyond the 16-bit plane is two.
  EXPECT_EQ(Utf8ToAnsi("a😀b"), "a??b");
  EXPECT_EQ(Utf8ToAnsi("€é"), "\x80\xA8\xA6");
  EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-CODEPAGE"));
  EXPECT_EQ(AnsiCodePage(), "UTF-8");
}

TEST(CodePage, NamedCharsetDecodesWithReplacementsAndUnknownNamesAreRefused) {
  EXPECT_EQ(CharsetToUtf8("\xB3\xC6\xD6\xD8", "gbk"), std::optional<std::string>("称重"));
  EXPECT_EQ(CharsetToUtf8("a\xFF", "UTF-8"), std::optional<std::string>("a\xEF\xBF\xBD"));
  EXPECT_EQ(CharsetToUtf8(std::string(3000, 'x'), "latin1"), std::optional<std::string>(std::string(3000, 'x')));
  EXPECT_EQ(CharsetToUtf8("abc", "no-such-charset"), std::nullopt);
}
