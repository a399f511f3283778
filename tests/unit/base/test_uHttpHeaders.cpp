// The header block of an answer as libcurl hands it over, and the Content-Range syntax.
#include <gtest/gtest.h>

#include "agent/base/uHttpHeaders.h"

using zel::ParseContentRange;
using zel::THttpHeaders;

TEST(HttpHeaders, TheLatestAnswerOfARedirectChainCounts) {
  THttpHeaders h;
  for (const char* line : {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Content-Range: bytes 1-2/3\r\n"})
    EXPECT_FALSE(h.Take(line));
  EXPECT_TRUE(h.Take("\r\n"));
  EXPECT_EQ(h.Status(), 302);
  EXPECT_TRUE(h.Has("location"));
  EXPECT_FALSE(h.Take("HTTP/2 206\r\n"));
  EXPECT_FALSE(h.Take("CONTENT-range:   bytes 10-19/20  \r\n"));
  EXPECT_FALSE(h.Take("no colon here\r\n"));
  EXPECT_TRUE(h.Take("\r\n"));
  EXPECT_EQ(h.Status(), 206);
  EXPECT_FALSE(h.Has("location"));
  EXPECT_EQ(h.Get("content-range"), "bytes 10-19/20");
  EXPECT_EQ(h.Get("missing"), "");
}

TEST(HttpHeaders, AStatusLineWithoutAThreeDigitCodeHasStatusZero) {
  for (const char* line : {"HTTP/1.1\r\n", "HTTP/1.1 20\r\n", "HTTP/1.1 2000 x\r\n", "HTTP/1.1 abc\r\n"}) {
    THttpHeaders h;
    h.Take(line);
    EXPECT_EQ(h.Status(), 0) << line;
  }
}

TEST(ContentRange, ReadableAndUnreadableValues) {
  auto r = ParseContentRange("bytes 0-99/100");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Start, 0);
  EXPECT_EQ(r->End, 99);
  EXPECT_EQ(r->Total, 100);
  r = ParseContentRange("Bytes 9223372036854775806-9223372036854775806/*");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Start, 9223372036854775806);
  EXPECT_EQ(r->Total, -1);
  for (const char* bad : {"", "bytes", "bytes ", "bytes */100", "bytes 5-4/10", "bytes 0-10/10", "bytes 0-9/10 x",
                          "bytes -1-9/10", "bytes 0-9223372036854775808/*", "bytes 0x1-2/3", "bytes=0-9/10",
                          "octets 0-9/10", "bytes 0-9/"})
    EXPECT_FALSE(ParseContentRange(bad)) << bad;
}
