// Image decoding and the one-bit raster conversion.
#include "printersdk/uRaster.h"

#include <gtest/gtest.h>

#include <algorithm>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using namespace zel::printersdk;

namespace {

TImage Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  TImage img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.Rgb.insert(img.Rgb.end(), {r, g, b});
  return img;
}

void Collect(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

TEST(Raster, TenPixelsWideGivesTwoBytesPerRow) {
  std::vector<uint8_t> data;
  EXPECT_EQ(bmptodata(Solid(10, 3, 0, 0, 0), data), 16);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0}));  // the six extra bits stay white
}

TEST(Raster, GreyThreshold) {
  struct TCase { uint8_t R, G, B; bool Black; };
  const TCase cases[] = {
      {124, 124, 124, true},  {125, 125, 125, false}, {255, 0, 0, true},   // grey 77
      {0, 255, 0, false},     {0, 0, 255, true},      {200, 100, 50, true}, // 60+59+5.5 = 124.5: even 124
      {201, 100, 50, false},                                               // 124.8 rounds to 125
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data;
    bmptodata(Solid(1, 1, c.R, c.G, c.B), data);
    EXPECT_EQ(data[0] == 0x80, c.Black) << int(c.R) << " " << int(c.G) << " " << int(c.B);
  }
}

TEST(Raster, BitOrderAndRows) {
  TImage img = Solid(9, 2, 255, 255, 255);
  auto black = [&](int x, int y) { std::fill_n(img.Rgb.begin() + (y * 9 + x) * 3, 3, 0); };
  black(0, 0);
  black(8, 0);
  black(3, 1);
  std::vector<uint8_t> data;
  EXPECT_EQ(bmptodata(img, data), 16);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x80, 0x80, 0x10, 0x00}));
}

TEST(Raster, DecodesPngAndBmpAndRefusesGarbage) {
  std::vector<uint8_t> rgba = {0, 0, 0, 0, 255, 255, 255, 255};  // a transparent black pixel stays black
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<uint8_t> file;
    if (kind == 0) stbi_write_png_to_func(Collect, &file, 2, 1, 4, rgba.data(), 8);
    else stbi_write_bmp_to_func(Collect, &file, 2, 1, 4, rgba.data());
    TImage img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), img)) << kind;
    std::vector<uint8_t> data;
    EXPECT_EQ(bmptodata(img, data), 8);
    EXPECT_EQ(data, std::vector<uint8_t>{0x80}) << kind;
    if (kind == 0) {
      // The same PNG whose image data claims 2 GB: damaged, refused before anything is reserved for it.
      auto idat = std::search(file.begin(), file.end(), std::begin("IDAT"), std::end("IDAT") - 1);
      ASSERT_NE(idat, file.end());
      const uint8_t claim[] = {0x78, 0x9c, 0x63, 0x60};
      std::copy(std::begin(claim), std::end(claim), idat - 4);
      EXPECT_FALSE(DecodeImage(file.data(), file.size(), img));
    }
  }
  // A 38-byte GIF that claims a canvas of 46338 × 256 pixels is refused from its header.
  const uint8_t hugeGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0xb5, 0x00, 0x01, 0x00, 0x80, 0x00,
                             0x00, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0x2c, 0x00, 0x00, 0x29, 0xff, 0x00,
                             0x00, 0x00, 0x02, 0x00, 0xa0, 0x01, 0x00, 0x00, 0x44, 0x01, 0x00, 0x3b};
  TImage huge;
  EXPECT_FALSE(DecodeImage(hugeGif, sizeof hugeGif, huge));
  EXPECT_EQ(huge.Width, 0);
  // Formats other than bitmap, PNG, JPEG and GIF are not read: a PNM header with a width too large for an int.
  const char pnm[] = "P5555555555555555555555555";
  EXPECT_FALSE(DecodeImage(reinterpret_cast<const uint8_t*>(pnm), sizeof pnm - 1, huge));
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  TImage img;
  EXPECT_FALSE(DecodeImage(junk, sizeof junk, img));
  EXPECT_FALSE(DecodeImageFile("/nonexistent/image.png", img));
  std::vector<uint8_t> data;
  EXPECT_EQ(bmptodata(img, data), 0);
}
