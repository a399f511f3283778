// Byte sequences of the receipt printer's commands and of both raster formats.
#include "printersdk/uPosCommands.h"

#include <gtest/gtest.h>

using namespace zel::printersdk;
using namespace zel::printersdk::poscmd;

TEST(PosCommands, FixedSequences) {
  struct TCase { TBytes (*Make)(); TBytes Expected; };
  const TCase cases[] = {
      {AlignLeft, {0x1B, 0x61, 0x00}},      {AlignCenter, {0x1B, 0x61, 0x01}},
      {AlignRight, {0x1B, 0x61, 0x02}},     {CutPaper, {0x1D, 0x56, 0x01}},
      {OpenCashDrawer, {0x1B, 0x70, 0x00, 0x3C, 0xFF}},
      {FontBoldOn, {0x1B, 0x45, 0x01}},     {FontBoldOff, {0x1B, 0x45, 0x00}},
      {PaperStatus, {0x10, 0x04, 0x04}},    {LabelStatus, {0x1B, 0x1B, 0x53}},
      {LoaderSwitch, {0x1D, 0x75, 0x55, 0xAA}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Make(), c.Expected);
}

TEST(PosCommands, FontSizeNibbles) {
  EXPECT_EQ(FontSize(1, 1), (TBytes{0x1D, 0x21, 0x11}));
  EXPECT_EQ(FontSize(0, 3), (TBytes{0x1D, 0x21, 0x30}));
  EXPECT_EQ(FontSize(0x17, 0x25), (TBytes{0x1D, 0x21, 0x57}));  // only the low 4 bits count
}

TEST(PosCommands, FeedLines) {
  EXPECT_EQ(FeedLines(3), (TBytes{0x0A, 0x0A, 0x0A}));
  EXPECT_TRUE(FeedLines(0).empty());
}

TEST(PosCommands, QRCodeOfAbc) {
  auto b = QRCode("abc", 6, 1);
  ASSERT_TRUE(b);
  const TBytes expected{0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31,
                        0x45, 0x31, 0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x61, 0x62, 0x63, 0x1D,
                        0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30, 0x0A};
  EXPECT_EQ(*b, expected);
  EXPECT_EQ(b->size(), 3u + 33u);
}

TEST(PosCommands, QRCodeLengthLimit) {
  auto longest = QRCode(std::string(kMaxQrText, 'x'), 4, 0);
  ASSERT_TRUE(longest);
  EXPECT_EQ((*longest)[19], 7092 & 0xFF);
  EXPECT_EQ((*longest)[20], 7092 >> 8);
  EXPECT_FALSE(QRCode(std::string(kMaxQrText + 1, 'x'), 4, 0));
}

TEST(PosCommands, Bar128Data) {
  struct TCase { const char* Set; const char* Text; TBytes Data; };
  const TCase cases[] = {
      {"C", "12345", {0x7B, 0x43, 0x0C, 0x22, 0x7B, 0x42, 0x35}},
      {"C", "12345678", {0x7B, 0x43, 0x0C, 0x22, 0x38, 0x4E}},
      {"C", "", {0x7B, 0x43}},
      {"A", "AB1", {0x7B, 0x41, 0x41, 0x42, 0x31}},
      {"B", "ab", {0x7B, 0x42, 0x61, 0x62}},
  };
  for (const auto& c : cases) {
    TBytes out;
    ASSERT_EQ(Bar128Code(c.Set, c.Text, 80, 3, 2, out), TBar128Result::Ok) << c.Set << c.Text;
    TBytes head{0x1D, 0x66, 0x01, 0x1D, 0x48, 0x02, 0x1D, 0x77, 0x03, 0x1D, 0x68, 80, 0x0A,
                0x1D, 0x6B, 0x49, static_cast<uint8_t>(c.Data.size())};
    head.insert(head.end(), c.Data.begin(), c.Data.end());
    EXPECT_EQ(out, head) << c.Set << c.Text;
  }
}

TEST(PosCommands, Bar128ClampsAndRefuses) {
  TBytes out;
  ASSERT_EQ(Bar128Code("B", "1", 0, 7, 4, out), TBar128Result::Ok);
  EXPECT_EQ(out[5], 0);    // hri outside 0..3
  EXPECT_EQ(out[8], 2);    // width outside 2..6
  EXPECT_EQ(out[11], 162); // height outside 1..255
  ASSERT_EQ(Bar128Code("B", "1", 256, 1, -1, out), TBar128Result::Ok);
  EXPECT_EQ(out[11], 162);
  EXPECT_EQ(Bar128Code("c", "12", 80, 2, 0, out), TBar128Result::BadCodeSet);
  EXPECT_EQ(Bar128Code("D", "12", 80, 2, 0, out), TBar128Result::BadCodeSet);
  EXPECT_EQ(Bar128Code("C", "12a4", 80, 2, 0, out), TBar128Result::BadData);
  EXPECT_EQ(Bar128Code("C", "123x", 80, 2, 0, out), TBar128Result::BadData);
  EXPECT_EQ(Bar128Code("B", std::string(253, 'x'), 80, 2, 0, out), TBar128Result::Ok);  // 255 with {B
  EXPECT_EQ(Bar128Code("B", std::string(254, 'x'), 80, 2, 0, out), TBar128Result::BadData);
}

TEST(PosCommands, RasterStripesOf48And50Rows) {
  for (int rows : {48, 50}) {
    TBytes raster(static_cast<size_t>(2 * rows));
    for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(i);
    auto stripes = RasterStripes(16, rows, raster);
    std::vector<int> heights;
    size_t offset = 0;
    for (const auto& s : stripes) {
      ASSERT_GE(s.size(), 8u);
      EXPECT_EQ(TBytes(s.begin(), s.begin() + 6), (TBytes{0x1D, 0x76, 0x30, 0x00, 0x02, 0x00}));
      int h = s[6] | s[7] << 8;
      heights.push_back(h);
      EXPECT_EQ(TBytes(s.begin() + 8, s.end()), TBytes(raster.begin() + offset, raster.begin() + offset + 2 * h));
      offset += 2 * static_cast<size_t>(h);
    }
    EXPECT_EQ(heights, rows == 48 ? std::vector<int>({24, 24}) : std::vector<int>({24, 24, 2}));
  }
}

TEST(PosCommands, RasterStripesRefuseLongRaster) {
  EXPECT_TRUE(RasterStripes(16, 2, TBytes(5)).empty());
  EXPECT_EQ(RasterStripes(16, 2, TBytes(4)).size(), 1u);
}

TEST(PosCommands, LabelRaster) {
  const uint8_t data[] = {0x01, 0x80};
  auto b = LabelRaster(8, 2, data, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (TBytes{0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x80, 0x1B, 0x1C, 0x6C, 0x6F,
                        0x63, 0x61, 0x74, 0x0D, 0x0A}));
  const uint8_t three[] = {1, 2, 3};
  EXPECT_FALSE(LabelRaster(8, 2, three, 3));  // one byte more than height × bytes per row
  auto padded = LabelRaster(16, 2, data, 2);  // announced 4 bytes: the missing rows go out white
  ASSERT_TRUE(padded);
  EXPECT_EQ(TBytes(padded->begin() + 8, padded->begin() + 12), (TBytes{0x01, 0x80, 0x00, 0x00}));
}
