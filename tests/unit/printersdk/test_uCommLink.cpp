// The link's held reply chunk: what ReadData returns after chunks arrive, without a device.
#include "printersdk/uCommLink.h"

#include <gtest/gtest.h>

#include "printersdk/uLog.h"

using namespace zel::printersdk;

namespace {

struct TLinkFixture : ::testing::Test {
  zel::platform::TPortMap Ports;
  TSdkLog Log{"/nonexistent/ZELTempLog"};
  TCommLink Link{Ports, Log};
  void Chunk(std::vector<uint8_t> bytes) { Link.CommReceiveData(bytes.data(), static_cast<uint16_t>(bytes.size())); }
};

}  // namespace

TEST_F(TLinkFixture, TwoChunksBeforeReadingGiveTheSecondOnly) {
  Chunk({1, 2, 3});
  Chunk({4, 5});
  uint8_t buf[8] = {};
  EXPECT_EQ(Link.ReadData(buf, 8, 10), 2);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1], 5);
}

TEST_F(TLinkFixture, ReadingTwiceGivesTheSameBytes) {
  Chunk({7, 8, 9});
  uint8_t a[8] = {}, b[8] = {};
  EXPECT_EQ(Link.ReadData(a, 8, 10), 3);
  EXPECT_EQ(Link.ReadData(b, 8, 10), 3);
  EXPECT_EQ(0, memcmp(a, b, 3));
}

TEST_F(TLinkFixture, CountZeroGivesHeldLengthAndCopiesNothing) {
  Chunk({7, 8, 9});
  uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Link.ReadData(buf, 0, 10), 3);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(Link.ReadData(buf, 2, 10), 2);  // a short buffer takes what fits
}

TEST_F(TLinkFixture, ClosedLinkWritesNothingAndReadsTimeOut) {
  const uint8_t data[] = {1};
  EXPECT_FALSE(Link.Active());
  EXPECT_FALSE(Link.WriteData(data, 1));
  uint8_t buf[4];
  EXPECT_EQ(Link.ReadData(buf, 4, 20), -1);
}

TEST_F(TLinkFixture, WriteClearsTheHeldFlag) {
  Chunk({1});
  const uint8_t data[] = {1};
  Link.WriteData(data, 1);  // fails on a closed link, but the reply before it is no longer current
  uint8_t buf[4];
  EXPECT_EQ(Link.ReadData(buf, 4, 20), -1);
}

TEST_F(TLinkFixture, OpenOfAMissingDeviceLeavesTheLinkClosed) {
  Link.SetDevName("/nonexistent/lp0");
  EXPECT_FALSE(Link.Open());
  Link.SetMode(TPrinterEnum::ptCOM);
  Ports.Set("COM9", "/nonexistent/ttyS8");
  Link.SetDevName("COM9");
  EXPECT_FALSE(Link.Open());
  EXPECT_FALSE(Link.Active());
}
