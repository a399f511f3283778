// Code page conversion at the boundaries.
#include "platform/uCodePage.h"

#include <gtest/gtest.h>

using namespace zel::platform;

TEST(CodePage, Utf8IsACopyAndGbkConverts) {
  ASSERT_TRUE(SetAnsiCodePage("UTF-8"));
  EXPECT_EQ(Utf8ToAnsi("称重"), "称重");
  ASSERT_TRUE(SetAnsiCodePage("GBK"));
  EXPECT_EQ(Utf8ToAnsi("称"), "\xB3\xC6");
  EXPECT_EQ(AnsiToUtf8("\xB3\xC6"), "称");
  EXPECT_EQ(Utf8ToAnsi("a😀b"), "a?b");
  EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-CODEPAGE"));
  EXPECT_EQ(AnsiCodePage(), "UTF-8");
}
