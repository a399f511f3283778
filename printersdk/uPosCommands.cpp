// Builders of the printers' command sequences.
#include "printersdk/uPosCommands.h"

#include <algorithm>

namespace zel::printersdk::poscmd {
namespace {

void Le16(TBytes& b, size_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Append(TBytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

}  // namespace

TBytes FontSize(int height, int width) {
  return {0x1D, 0x21, static_cast<uint8_t>(((width & 0x0F) << 4) | (height & 0x0F))};
}

TBytes FeedLines(int lines) { return TBytes(static_cast<size_t>(std::max(lines, 0)), 0x0A); }

std::optional<TBytes> QRCode(std::string_view ansi, int size, int level) {
  if (ansi.size() > kMaxQrText) return std::nullopt;
  TBytes b{0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, static_cast<uint8_t>(size & 0xFF),
           0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, static_cast<uint8_t>((48 + level) & 0xFF),
           0x1D, 0x28, 0x6B};
  Le16(b, ansi.size() + 3);
  b.insert(b.end(), {0x31, 0x50, 0x30});
  Append(b, ansi);
  b.insert(b.end(), {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30, 0x0A});
  return b;
}

TBar128Result Bar128Code(std::string_view codeSet, std::string_view ansi, int height, int width, int hri,
                         TBytes& out) {
  if (width < 2 || width > 6) width = 2;
  if (hri < 0 || hri > 3) hri = 0;
  if (height < 1 || height > 255) height = 162;
  TBytes data;
  if (codeSet == "A" || codeSet == "B") {
    Append(data, codeSet == "A" ? "{A" : "{B");
    Append(data, ansi);
  } else if (codeSet == "C") {
    Append(data, "{C");
    size_t pairs = ansi.size() / 2;
    for (size_t i = 0; i < pairs; ++i) {
      char hi = ansi[2 * i], lo = ansi[2 * i + 1];
      if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return TBar128Result::BadData;
      data.push_back(static_cast<uint8_t>((hi - '0') * 10 + (lo - '0')));
    }
    if (ansi.size() % 2) {
      if (ansi.back() < '0' || ansi.back() > '9') return TBar128Result::BadData;
      Append(data, "{B");
      data.push_back(static_cast<uint8_t>(ansi.back()));
    }
  } else {
    return TBar128Result::BadCodeSet;
  }
  if (data.size() > kMaxBar128Data) return TBar128Result::BadData;
  out = {0x1D, 0x66, 0x01,
         0x1D, 0x48, static_cast<uint8_t>(hri),
         0x1D, 0x77, static_cast<uint8_t>(width),
         0x1D, 0x68, static_cast<uint8_t>(height),
         0x0A,
         0x1D, 0x6B, 0x49, static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  return TBar128Result::Ok;
}

std::vector<TBytes> RasterStripes(int widthDots, int height, const TBytes& raster) {
  std::vector<TBytes> stripes;
  if (widthDots <= 0 || height <= 0) return stripes;
  size_t bpr = static_cast<size_t>(widthDots / 8);
  size_t total = bpr * static_cast<size_t>(height);
  if (total < raster.size() || bpr > 0xFFFF) return stripes;
  constexpr int kRows = 24;
  for (int first = 0; first < height; first += kRows) {
    int rows = std::min(kRows, height - first);
    TBytes s{0x1D, 0x76, 0x30, 0x00};
    Le16(s, bpr);
    Le16(s, static_cast<size_t>(rows));
    size_t from = static_cast<size_t>(first) * bpr, count = static_cast<size_t>(rows) * bpr;
    for (size_t i = 0; i < count; ++i) s.push_back(from + i < raster.size() ? raster[from + i] : 0);
    stripes.push_back(std::move(s));
  }
  return stripes;
}

std::optional<TBytes> LabelRaster(int widthDots, int height, const uint8_t* data, size_t length) {
  if (widthDots < 0 || height < 0) return std::nullopt;
  size_t bpr = static_cast<size_t>(widthDots / 8);
  size_t total = bpr * static_cast<size_t>(height);
  if (total < length || bpr > 0xFFFF || height > 0xFFFF) return std::nullopt;
  TBytes b{0x1D, 0x76, 0x30, 0x00};
  Le16(b, bpr);
  Le16(b, static_cast<size_t>(height));
  if (length) b.insert(b.end(), data, data + length);
  b.resize(b.size() + (total - length), 0x00);
  b.insert(b.end(), {0x1B, 0x1C, 0x6C, 0x6F, 0x63, 0x61, 0x74, 0x0D, 0x0A});
  return b;
}

}  // namespace zel::printersdk::poscmd
