// Image files to one-bit rasters for both printers (bmptodata), decoded with stb_image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::printersdk {

struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;  // Width × Height pixels, 3 bytes each, top row first
};

// Largest image decoded, in pixels (2048 × 2048; a receipt is 576 dots wide): a few bytes of header may claim
// any canvas, which would cost gigabytes and seconds before a single dot is printed.
inline constexpr long long kMaxImagePixels = 2048LL * 2048;

// Decodes an image file held in memory (BMP, PNG, JPEG, GIF, ...); false when it cannot be decoded or has more
// than kMaxImagePixels.
bool DecodeImage(const uint8_t* data, size_t length, TImage& image);
// Reads and decodes the file at `nativePath`; false when unreadable or undecodable.
bool DecodeImageFile(const std::string& nativePath, TImage& image);

// Converts an image to rows of (W + 7) / 8 bytes: a dot is black when its grey value
// 0.3 R + 0.59 G + 0.11 B, rounded, is below 125; bit 7 is the leftmost dot. Returns the raster width in
// dots (bytes per row × 8), 0 for an empty image.
int bmptodata(const TImage& srcbmp, std::vector<uint8_t>& Data);

}  // namespace zel::printersdk
