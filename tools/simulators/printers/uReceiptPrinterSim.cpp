// Command parser of the receipt printer simulator.
#include "tools/simulators/printers/uReceiptPrinterSim.h"

#include <cstring>

namespace zel::sim {
namespace {

constexpr size_t kFontBlock = 2060;

}  // namespace

void TReceiptPrinterSim::SetVersion(const std::string& v) {
  std::lock_guard lk(FDataLock);
  FVersion = v;
}

void TReceiptPrinterSim::SetPaperAnswer(const std::string& answer) {
  std::lock_guard lk(FDataLock);
  FPaper = answer;
}

TBytes TReceiptPrinterSim::Font() const {
  std::lock_guard lk(FDataLock);
  return FFont;
}

size_t TReceiptPrinterSim::Consume(const uint8_t* in, size_t length, std::string& reply) {
  bool partial = false;
  if (Starts(in, length, {0x10, 0x04, 0x04}, partial)) {
    if (partial) return 0;
    ++FPaperQueries;
    std::lock_guard lk(FDataLock);
    reply += FPaper;
    return 3;
  }
  if (Starts(in, length, {0x1D, 0x49, 0x41}, partial)) {
    if (partial) return 0;
    std::lock_guard lk(FDataLock);
    reply += FVersion;
    return 3;
  }
  if (Starts(in, length, {0x12, 0x46}, partial)) {
    if (partial) return 0;
    reply += "OK";
    return 2;
  }
  if (Starts(in, length, {0xDD, 0xCC, 0xBB, 0xAA}, partial)) {
    if (partial || length < kFontBlock) return 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < kFontBlock - 2; ++i) sum += in[i];
    bool good = (sum & 0xFFFF) == static_cast<uint32_t>(in[kFontBlock - 2] | in[kFontBlock - 1] << 8);
    if (good) {
      std::lock_guard lk(FDataLock);
      FFont.insert(FFont.end(), in + 10, in + kFontBlock - 2);
      ++FFontBlocks;
    }
    if (good && FEchoFont) reply.append(reinterpret_cast<const char*>(in), 10);
    return kFontBlock;
  }
  if (Starts(in, length, {0x1D, 0x75, 0x55, 0xAA}, partial)) {
    if (partial) return 0;
    EnterLoader();
    return 4;
  }
  if (Starts(in, length, {0x1D, 0x76, 0x30, 0x00}, partial)) {
    if (partial || length < 8) return 0;
    size_t bpr = in[4] | in[5] << 8, rows = in[6] | in[7] << 8;
    return length < 8 + bpr * rows ? 0 : 8 + bpr * rows;
  }
  if (Starts(in, length, {0x1D, 0x28, 0x6B}, partial)) {
    if (partial || length < 5) return 0;
    size_t n = in[3] | in[4] << 8;
    return length < 5 + n ? 0 : 5 + n;
  }
  if (Starts(in, length, {0x1D, 0x6B, 0x49}, partial)) {
    if (partial || length < 4) return 0;
    size_t n = in[3];
    return length < 4 + n ? 0 : 4 + n;
  }
  return 1;  // text and every other command pass as they come
}

}  // namespace zel::sim
