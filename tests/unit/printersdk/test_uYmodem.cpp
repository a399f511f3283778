// YMODEM blocks and their CRC; font blocks and their sum.
#include "printersdk/uFontDown.h"
#include "printersdk/uYmodem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zel::printersdk;

TEST(Ymodem, CrcOfCheckString) {
  const char* s = "123456789";
  EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(s), 9), 0x31C3);
  EXPECT_EQ(Crc16Xmodem(nullptr, 0), 0);
}

TEST(Ymodem, HeaderOfEmptyFile) {
  TBytes h = YmodemHeader(kFirmwareName, 0);
  ASSERT_EQ(h.size(), 133u);
  EXPECT_EQ(TBytes(h.begin(), h.begin() + 3), (TBytes{0x01, 0x00, 0xFF}));
  const char name[] = "Tarnwell_Printer.bin";
  EXPECT_EQ(0, std::memcmp(h.data() + 3, name, sizeof name));  // with its NUL
  EXPECT_EQ(h[3 + sizeof name], '0');
  for (size_t i = 3 + sizeof name + 1; i < 131; ++i) ASSERT_EQ(h[i], 0) << i;
  uint16_t crc = Crc16Xmodem(h.data() + 3, 128);
  EXPECT_EQ(h[131], crc >> 8);
  EXPECT_EQ(h[132], crc & 0xFF);
}

TEST(Ymodem, DataBlocksOf1025Bytes) {
  std::vector<uint8_t> file(1025);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  TBytes b2 = YmodemData(2, file.data() + 1024, 1);
  ASSERT_EQ(b2.size(), 1029u);
  EXPECT_EQ(TBytes(b2.begin(), b2.begin() + 4), (TBytes{0x02, 0x02, 0xFD, file[1024]}));
  for (size_t i = 4; i < 1027; ++i) ASSERT_EQ(b2[i], 0) << i;
  EXPECT_EQ(TBytes(b2.end() - 2, b2.end()),
            (TBytes{static_cast<uint8_t>(Crc16Xmodem(b2.data() + 3, 1024) >> 8),
                    static_cast<uint8_t>(Crc16Xmodem(b2.data() + 3, 1024) & 0xFF)}));
  TBytes b256 = YmodemData(256, file.data(), 1024);
  EXPECT_EQ(b256[1], 0x00);
  EXPECT_EQ(b256[2], 0xFF);
}

TEST(Ymodem, HeaderAndClosing) {
  TBytes h = YmodemHeader(kFirmwareName, 1025);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()) + 3 + 21, 4), "1025");
  TBytes c = YmodemClosing();
  ASSERT_EQ(c.size(), 133u);
  TBytes zeros{0x01, 0x00, 0xFF};
  zeros.resize(131, 0);
  EXPECT_EQ(TBytes(c.begin(), c.begin() + 131), zeros);
  EXPECT_EQ(c[131], 0);
  EXPECT_EQ(c[132], 0);
}

TEST(FontBlocks, LayoutAndSum) {
  std::vector<uint8_t> file(2049);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
  TBytes b0 = FontBlock(0, file.data(), 2048);
  TBytes b1 = FontBlock(1, file.data() + 2048, 1);
  for (const TBytes* b : {&b0, &b1}) {
    ASSERT_EQ(b->size(), 2060u);
    EXPECT_EQ(TBytes(b->begin(), b->begin() + 4), (TBytes{0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ((*b)[8], 0x00);
    EXPECT_EQ((*b)[9], 0x08);
    uint32_t sum = 0;
    for (size_t i = 0; i < 2058; ++i) sum += (*b)[i];
    EXPECT_EQ((*b)[2058], sum & 0xFF);
    EXPECT_EQ((*b)[2059], (sum >> 8) & 0xFF);
  }
  EXPECT_EQ(TBytes(b1.begin() + 4, b1.begin() + 8), (TBytes{1, 0, 0, 0}));
  EXPECT_EQ(b1[10], file[2048]);
  for (size_t i = 11; i < 2058; ++i) ASSERT_EQ(b1[i], 0xFF) << i;
  TBytes big = FontBlock(0x01020304, nullptr, 0);
  EXPECT_EQ(TBytes(big.begin() + 4, big.begin() + 8), (TBytes{4, 3, 2, 1}));
}

TEST(FontBlocks, ScannerMatchesOkAndExpectedEcho) {
  TFontScanner s;
  s.ExpectedIndex = 1;
  const uint8_t ok[] = {'O', 'K'};
  const uint8_t o[] = {'O'};
  s.Scan(o, 1);
  EXPECT_FALSE(s.Ok);
  s.Scan(ok, 2);
  EXPECT_TRUE(s.Ok);
  TBytes echo0 = FontBlock(0, nullptr, 0), echo1 = FontBlock(1, nullptr, 0);
  s.Scan(echo0.data(), 10);
  EXPECT_FALSE(s.Echo);
  s.Scan(echo1.data(), 9);
  EXPECT_FALSE(s.Echo);
  s.Scan(echo1.data(), 10);
  EXPECT_TRUE(s.Echo);
}

TEST(FirmwareScanner, EveryByteCounts) {
  TFirmwareScanner s;
  const uint8_t chunk[] = {0x00, 0x15, 0x43};
  s.Scan(chunk, 3);
  EXPECT_FALSE(s.Ack);
  EXPECT_TRUE(s.Nak);
  EXPECT_TRUE(s.C);
  s.Clear();
  EXPECT_FALSE(s.C);
}
