// Label status decoding and frame reassembly across chunks.
#include "printersdk/uLabelStatus.h"

#include <gtest/gtest.h>

#include <string>

using namespace zel::printersdk;

namespace {
int Feed(TLabelStatusAssembler& a, const std::string& s) {
  return a.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
}  // namespace

TEST(LabelStatus, DecodePriority) {
  struct TCase { uint8_t Byte; int Code; };
  const TCase cases[] = {{0x00, 0}, {0x01, 1}, {0x10, 2}, {0x02, 3}, {0x04, 4}, {0x08, 5}, {0x80, 6},
                         {0x20, 7}, {0x40, 7}, {0x60, 7}, {0x11, 1}, {0x12, 2}, {0x06, 3}, {0x88, 5},
                         {0xA0, 6}, {0xFF, 1}};
  for (const auto& c : cases) EXPECT_EQ(DecodeLabelStatus(c.Byte), c.Code) << int(c.Byte);
}

TEST(LabelStatus, FrameCases) {
  struct TCase { std::vector<std::string> Chunks; int Last; };
  const TCase cases[] = {
      {{std::string("STATUS:\x11", 8)}, 1},
      {{std::string("STATUS:\x20", 8)}, 7},
      {{std::string("STATUS:\x00", 8)}, 0},
      {{"STAT", std::string("US:\x04", 4)}, 4},                       // split frame
      {{std::string("xx\x01STATUS:\x02", 11)}, 3},                    // garbage skipped byte by byte
      {{"STATUS:"}, -1},                                               // status byte still missing
      {{std::string("STATUS:\x01STATUS:\x80", 16)}, 6},               // the last frame of a chunk wins
  };
  for (const auto& c : cases) {
    TLabelStatusAssembler a;
    int last = -1;
    for (const auto& chunk : c.Chunks) last = Feed(a, chunk);
    EXPECT_EQ(last, c.Last) << c.Chunks.front();
  }
}

TEST(LabelStatus, LongChunkIgnoredAndOverflowEmpties) {
  TLabelStatusAssembler a;
  EXPECT_EQ(Feed(a, std::string(129, 'x') + std::string("STATUS:\x01", 8)), -1);
  EXPECT_EQ(a.Held(), 0);
  Feed(a, "STATUS");  // 6 bytes held, waiting for more
  EXPECT_EQ(a.Held(), 6);
  // 6 + 123 > 128: the old bytes go, the new chunk is kept and decoded.
  EXPECT_EQ(Feed(a, std::string(115, 'y') + std::string("STATUS:\x08", 8)), 5);
  EXPECT_EQ(a.Held(), 0);
}
