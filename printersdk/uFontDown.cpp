// Font block protocol.
#include "printersdk/uFontDown.h"

#include <algorithm>
#include <cstring>

namespace zel::printersdk {
namespace {

const uint8_t kMarker[4] = {0xDD, 0xCC, 0xBB, 0xAA};

void Report(const TProgress& p, int status, int step, int total) {
  if (p) p(status, step, total);
}

// Up to `attempts` writes until the awaited flag is seen. Fails only when the very first write fails; the
// caller tests the flag itself.
bool FontStep(TCommLink& link, TFontScanner& s, const TBytes& bytes, int attempts, std::atomic<bool>* awaited,
              const TUploadTimings& t) {
  s.Clear();
  bool wrote = false;
  for (int i = 0; i < attempts; ++i) {
    if (!link.WriteData(bytes.data(), bytes.size())) {
      if (i == 0) return false;
      continue;
    }
    wrote = true;
    if (!awaited) return true;
    if (link.WaitUntil([awaited] { return awaited->load(); }, t.FontReplyWaitMs)) return true;
  }
  return wrote;
}

}  // namespace

TBytes FontBlock(uint32_t index, const uint8_t* data, size_t length) {
  TBytes b(kFontBlockSize, 0xFF);
  std::memcpy(b.data(), kMarker, 4);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(index >> (8 * i));
  b[8] = 0x00;
  b[9] = 0x08;
  if (length) std::memcpy(b.data() + 10, data, std::min(length, kFontDataSize));
  uint32_t sum = 0;
  for (size_t i = 0; i < kFontBlockSize - 2; ++i) sum += b[i];
  b[kFontBlockSize - 2] = static_cast<uint8_t>(sum & 0xFF);
  b[kFontBlockSize - 1] = static_cast<uint8_t>((sum >> 8) & 0xFF);
  return b;
}

void TFontScanner::Scan(const uint8_t* data, size_t length) {
  if (length >= 2 && data[0] == 'O' && data[1] == 'K') Ok = true;
  if (length >= 10 && std::memcmp(data, kMarker, 4) == 0) {
    uint32_t index = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                     static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
    if (index == ExpectedIndex.load()) Echo = true;
  }
}

int PrinterFontUp(TCommLink& link, const std::string& nativePath, const TProgress& progress,
                  const TUploadTimings& t) {
  if (!TUploadGate::TryBegin()) return 0;
  TFontScanner scanner;
  link.SetScanner(&scanner);
  struct TEnd {
    TCommLink& L;
    ~TEnd() {
      L.SetScanner(nullptr);
      TUploadGate::End();
    }
  } end{link};

  std::vector<uint8_t> file;
  if (int r = ReadUploadFile(nativePath, file); r != 0) {
    Report(progress, r, 0, 0);
    return 0;
  }
  const int blocks = static_cast<int>((file.size() + kFontDataSize - 1) / kFontDataSize);
  const int F = blocks + 1;
  Report(progress, 0, 0, F);
  if (!FontStep(link, scanner, TBytes{0x12, 0x46}, 3, &scanner.Ok, t) || !scanner.Ok) {
    Report(progress, -1, 0, F);
    return 0;
  }
  for (int i = 0; i < blocks; ++i) {
    size_t from = static_cast<size_t>(i) * kFontDataSize;
    TBytes block = FontBlock(static_cast<uint32_t>(i), file.data() + from, std::min(kFontDataSize, file.size() - from));
    scanner.ExpectedIndex = static_cast<uint32_t>(i);
    Report(progress, 0, i + 2, F);
    if (!FontStep(link, scanner, block, 20, &scanner.Echo, t)) {
      Report(progress, -1, i + 2, F);
      return 0;
    }
    if (!scanner.Echo) return 0;
  }
  Report(progress, 1, blocks + 2, F);
  return 1;
}

}  // namespace zel::printersdk
