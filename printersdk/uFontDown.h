// Font upload to the receipt printer: DC2 "F" announces it, then 2060-byte blocks that the printer echoes.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "printersdk/uCommLink.h"
#include "printersdk/uPosCommands.h"
#include "printersdk/uUpload.h"

namespace zel::printersdk {

constexpr size_t kFontBlockSize = 2060;
constexpr size_t kFontDataSize = 2048;

// DD CC BB AA, the index (32-bit little-endian), 00 08, 2048 data bytes padded with FF, and the 16-bit
// little-endian sum of the 2058 bytes before it.
TBytes FontBlock(uint32_t index, const uint8_t* data, size_t length);

// "OK" at the start of a chunk, or the echo of the expected block (marker and index in its first 8 bytes).
class TFontScanner : public TReplyScanner {
 public:
  void Scan(const uint8_t* data, size_t length) override;
  void Clear() { Ok = Echo = false; }
  std::atomic<bool> Ok{false}, Echo{false};
  std::atomic<uint32_t> ExpectedIndex{0};
};

// Uploads the font file `nativePath` over the receipt printer's `link`; 1 on success, 0 otherwise.
int PrinterFontUp(TCommLink& link, const std::string& nativePath, const TProgress& progress,
                  const TUploadTimings& timings);

}  // namespace zel::printersdk
