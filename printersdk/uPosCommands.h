// Command bytes of both printers, built without any I/O: ESC/POS sequences of the receipt printer, raster
// images for either printer. Each builder answers the exact bytes that one write sends.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zel::printersdk {

using TBytes = std::vector<uint8_t>;

namespace poscmd {

inline TBytes AlignLeft() { return {0x1B, 0x61, 0x00}; }
inline TBytes AlignCenter() { return {0x1B, 0x61, 0x01}; }
inline TBytes AlignRight() { return {0x1B, 0x61, 0x02}; }
inline TBytes CutPaper() { return {0x1D, 0x56, 0x01}; }
inline TBytes OpenCashDrawer() { return {0x1B, 0x70, 0x00, 0x3C, 0xFF}; }
inline TBytes FontBoldOn() { return {0x1B, 0x45, 0x01}; }
inline TBytes FontBoldOff() { return {0x1B, 0x45, 0x00}; }
inline TBytes PaperStatus() { return {0x10, 0x04, 0x04}; }
inline TBytes LabelStatus() { return {0x1B, 0x1B, 0x53}; }
inline TBytes LoaderSwitch() { return {0x1D, 0x75, 0x55, 0xAA}; }

// The longest QR text whose length field (text + 3) still fits the symbol's 7092 limit.
constexpr size_t kMaxQrText = 7089;
// Code 128 data (with its code-set prefixes) is announced in one byte.
constexpr size_t kMaxBar128Data = 255;

// GS ! n: low nibble height factor, high nibble width factor.
TBytes FontSize(int height, int width);
// `lines` line feeds; empty for 0.
TBytes FeedLines(int lines);
// Module size, error correction (48 + level), store, print and a line feed. nullopt for texts longer than
// kMaxQrText bytes, whose length the printer could not be told.
std::optional<TBytes> QRCode(std::string_view ansi, int size, int level);

enum class TBar128Result { Ok, BadCodeSet, BadData };
// HRI font, HRI position, module width, bar height, LF, then CODE128 with its data. Out-of-range settings
// are clamped (width 2, hri 0, height 162). BadCodeSet for a set other than "A", "B", "C"; BadData for a
// non-digit in set C or data longer than kMaxBar128Data bytes.
TBar128Result Bar128Code(std::string_view codeSet, std::string_view ansi, int height, int width, int hri,
                         TBytes& out);

// Receipt raster in stripes of 24 rows (GS v 0), one write each. Empty when width/8 × height is less than
// the raster's length; a shorter raster is padded with white.
std::vector<TBytes> RasterStripes(int widthDots, int height, const TBytes& raster);

// Label raster: GS v 0 header, the rows (padded with white up to height × width/8), then ESC FS "locat"
// CR LF. nullopt when width/8 × height is less than `length` or a size does not fit 16 bits.
std::optional<TBytes> LabelRaster(int widthDots, int height, const uint8_t* data, size_t length);

}  // namespace poscmd
}  // namespace zel::printersdk
