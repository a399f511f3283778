// Feeds the label status reassembly with arbitrary chunks and checks it against a plain model of its rules:
// chunks over 128 bytes are ignored, an overflowing buffer is emptied first, "STATUS:" + byte decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "printersdk/uLabelStatus.h"

namespace {

struct TModel {
  std::string Held;
  int Feed(const std::string& chunk) {
    if (chunk.size() > 128) return -1;
    if (Held.size() + chunk.size() > 128) Held.clear();
    Held += chunk;
    int result = -1;
    while (Held.size() > 7) {
      if (Held.compare(0, 7, "STATUS:") == 0) {
        result = zel::printersdk::DecodeLabelStatus(static_cast<uint8_t>(Held[7]));
        Held.erase(0, 8);
      } else {
        Held.erase(0, 1);
      }
    }
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::printersdk::TLabelStatusAssembler assembler;
  TModel model;
  // Each chunk: one length byte (0..255, so some exceed the 128-byte limit), then that many bytes.
  size_t pos = 0;
  while (pos < size) {
    size_t len = data[pos++];
    if (len > size - pos) len = size - pos;
    std::string chunk(reinterpret_cast<const char*>(data + pos), len);
    pos += len;
    int got = assembler.Feed(data + pos - len, len);
    int want = model.Feed(chunk);
    if (got != want || assembler.Held() != static_cast<int>(model.Held.size()) || got < -1 || got > 7) std::abort();
  }
  return 0;
}
