// Reading a process's /proc/<pid>/stat line: the command name may hold blanks and parentheses, and a damaged
// or cut line gives nothing instead of an exception.
#include "platform/uOsProcess.h"
#include "platform/uPeerProcess.h"

#include <gtest/gtest.h>

using namespace zel::platform;

namespace {
// Fields 3 to 24 after the name: state, then utime (14) = 150, stime (15) = 50, rss (24) = 10 pages.
const std::string kTail = " S 1 2 3 0 -1 4194560 100 0 0 0 150 50 0 0 20 0 4 0 1000 12345678 10 18446744073709551615 1";
}  // namespace

TEST(ProcessStat, FieldsAfterTheCommandName) {
  struct TCase {
    std::string Line;
    char State;
    bool Parsed;
  } cases[] = {
      {"42 (sh)" + kTail, 'S', true},
      {"42 (my (odd) prog) x)" + kTail, 'S', true},
      {"42 (zombie) Z", 'Z', false},
      {"42 (cut)", 0, false},
      {"42 (cut) ", 0, false},
      {"42 (glued)S 1", 0, false},
      {"no parenthesis S 1", 0, false},
      {"42 (sh) S 1 2 3 0 -1 4194560 100 0 0 0 1x0 50 0 0 20 0 4 0 1000 12345678 10 1", 'S', false},
      {"42 (sh) S 1 2 3 0 -1 4194560 100 0 0 0 99999999999999999999999 50 0 0 20 0 4 0 1000 1 10 1", 'S', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcStatState(c.Line), c.State) << c.Line;
    auto u = ParseProcessStat(c.Line, 100.0, 4096);
    ASSERT_EQ(u.has_value(), c.Parsed) << c.Line;
    if (!u) continue;
    EXPECT_DOUBLE_EQ(u->CpuSeconds, 2.0);
    EXPECT_EQ(u->RssBytes, 10u * 4096);
  }
}
