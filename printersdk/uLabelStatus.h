// The label printer's status frame "STATUS:" + one status byte, picked out of the incoming byte stream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel::printersdk {

// Status codes: 0 ready, 1 out of paper, 2 label waiting to be taken, 3 cover open, 4 head too hot,
// 5 positioning error, 6 busy, 7 other fault. When several bits are set, bits 0, 4, 1, 2, 3, 7 win in turn.
int DecodeLabelStatus(uint8_t status);

// Reassembles frames across chunks in a 128-byte buffer. Not thread-safe; the link feeds it under its lock.
class TLabelStatusAssembler {
 public:
  static constexpr int kCapacity = 128;
  // Feeds one chunk: a chunk longer than 128 bytes is ignored; when the buffer would overflow it is emptied
  // first. Returns the code of the last frame completed by this chunk, or -1 when none was.
  int Feed(const uint8_t* data, size_t length);
  int Held() const { return RevLen; }
  void Clear() { RevLen = 0; }

 private:
  uint8_t RevData[kCapacity] = {};
  int RevLen = 0;
};

}  // namespace zel::printersdk
