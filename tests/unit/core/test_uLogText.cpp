// Outside text in log lines: the UTF-8 check and the cut to a head plus the full length.
#include "core/uLogText.h"

#include <gtest/gtest.h>

using namespace zel;

TEST(LogText, Utf8Check) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Valid;
  };
  const TCase cases[] = {
      {"empty", "", true},
      {"ascii", "{\"Command\":{\"volume\":7}}", true},
      {"chinese", "指令", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"replacement character itself", "\xEF\xBF\xBD", true},
      {"stray continuation", "a\x80", false},
      {"latin-1 byte", "caf\xE9", false},
      {"cut sequence", "\xE6\x8C", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"ff byte", "\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.Text), c.Valid) << c.Name;
}

TEST(LogText, CutKeepsAHeadAndTellsTheLength) {
  struct TCase {
    const char* Name;
    std::string Text;
    size_t Head;
    std::string Want;
  };
  const TCase cases[] = {
      {"short stays whole", "abc", 3, "abc"},
      {"empty", "", 3, ""},
      {"long is cut", "abcdef", 3, "abc……（共 6 字节）"},
      {"a character is never split", "a指令", 3, "a……（共 7 字节）"},
      {"a character that fits", "a指令", 4, "a指……（共 7 字节）"},
      {"bad bytes become replacement characters", "a\xFF" "b", 8, "a\xEF\xBF\xBD" "b"},
      {"bad bytes in a cut text", "\xFF\xFE" "abcdef", 7, "\xEF\xBF\xBD\xEF\xBF\xBD" "a……（共 8 字节）"},
      {"a replacement counts its three bytes", "\xFF\xFE" "abcdef", 5, "\xEF\xBF\xBD……（共 8 字节）"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogCut(c.Text, c.Head), c.Want) << c.Name;
}

TEST(LogText, AHugeTextGivesALineOfTheHeadsSize) {
  EXPECT_LT(LogCut(std::string(1u << 20, '\xFF')).size(), kLogHeadBytes + 64);
  const std::string huge(60u << 20, 'x');
  const std::string line = LogCut(huge);
  EXPECT_LT(line.size(), kLogHeadBytes + 64);
  EXPECT_EQ(line.substr(0, kLogHeadBytes), huge.substr(0, kLogHeadBytes));
  EXPECT_NE(line.find("62914560"), std::string::npos);
}
