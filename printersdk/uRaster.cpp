// Raster conversion; stb_image is compiled into this unit with internal linkage so that no decoder symbol
// leaves the library.
#include "printersdk/uRaster.h"

#include <cstring>
#include <fstream>
#include <iterator>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
// The formats a terminal's image decoder reads: bitmap, PNG, JPEG, GIF. stb's other readers (PNM, PSD, TGA, HDR,
// PIC) are left out; its PNM reader overflows a signed integer on a large width in the header.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_FAILURE_USERMSG
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace zel::printersdk {
namespace {

// False for a PNG one of whose chunks claims more bytes than the file holds: such a file is damaged, and the
// decoder would first reserve the claimed size (up to 2 GB for a file of a few bytes) before finding out.
bool PngChunksFit(const uint8_t* data, size_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (length < 8 || std::memcmp(data, kSignature, 8) != 0) return true;
  size_t at = 8;
  while (length - at >= 8) {
    const uint32_t size = static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
                          static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
    if (size > length - at - 8) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    if (length - at - 8 - size < 4) return true;  // the last chunk without its CRC: the decoder decides
    at += 12 + size;
  }
  return true;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t length, TImage& image) {
  image = {};
  if (!data || length == 0 || length > 0x7FFFFFFF || !PngChunksFit(data, length)) return false;
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(length), &w, &h, &comp) || w <= 0 || h <= 0 ||
      static_cast<long long>(w) * h > kMaxImagePixels)
    return false;
  stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(length), &w, &h, &comp, 3);
  if (!px) return false;
  image.Width = w;
  image.Height = h;
  image.Rgb.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  stbi_image_free(px);
  return w > 0 && h > 0;
}

bool DecodeImageFile(const std::string& nativePath, TImage& image) {
  image = {};
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeImage(bytes.data(), bytes.size(), image);
}

int bmptodata(const TImage& srcbmp, std::vector<uint8_t>& Data) {
  Data.clear();
  if (srcbmp.Width <= 0 || srcbmp.Height <= 0) return 0;
  size_t bpr = (static_cast<size_t>(srcbmp.Width) + 7) / 8;
  Data.assign(bpr * static_cast<size_t>(srcbmp.Height), 0);
  const uint8_t* p = srcbmp.Rgb.data();
  for (int y = 0; y < srcbmp.Height; ++y) {
    for (int x = 0; x < srcbmp.Width; ++x, p += 3) {
      // Grey in hundredths, rounded half to even like the original's Round.
      int s = 30 * p[0] + 59 * p[1] + 11 * p[2];
      int grey = s / 100, rem = s % 100;
      if (rem > 50 || (rem == 50 && (grey & 1))) ++grey;
      if (grey < 125) Data[static_cast<size_t>(y) * bpr + static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return static_cast<int>(bpr * 8);
}

}  // namespace zel::printersdk
