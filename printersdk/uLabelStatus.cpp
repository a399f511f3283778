// Status frame decoding and reassembly.
#include "printersdk/uLabelStatus.h"

#include <cstring>

namespace zel::printersdk {

int DecodeLabelStatus(uint8_t s) {
  if (s == 0) return 0;
  if (s & 0x01) return 1;
  if (s & 0x10) return 2;
  if (s & 0x02) return 3;
  if (s & 0x04) return 4;
  if (s & 0x08) return 5;
  if (s & 0x80) return 6;
  return 7;
}

int TLabelStatusAssembler::Feed(const uint8_t* data, size_t length) {
  if (length > static_cast<size_t>(kCapacity)) return -1;
  if (RevLen + static_cast<int>(length) > kCapacity) RevLen = 0;
  if (length) std::memcpy(RevData + RevLen, data, length);
  RevLen += static_cast<int>(length);
  int result = -1;
  int start = 0;
  while (RevLen - start > 7) {
    if (std::memcmp(RevData + start, "STATUS:", 7) == 0) {
      result = DecodeLabelStatus(RevData[start + 7]);
      start += 8;
    } else {
      ++start;
    }
  }
  if (start > 0) {
    std::memmove(RevData, RevData + start, static_cast<size_t>(RevLen - start));
    RevLen -= start;
  }
  return result;
}

}  // namespace zel::printersdk
