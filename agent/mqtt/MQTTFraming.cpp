// Stream framing with a carry-over buffer.
#include "agent/mqtt/MQTTFraming.h"

namespace zel::mqtt {

void FrameChunk(TBytes& ReceiveBuffer, TBytes chunk, const TUnparsedSink& emit) {
  TBytes buf;
  if (!ReceiveBuffer.empty()) {
    buf = std::move(ReceiveBuffer);
    ReceiveBuffer.clear();
    buf.insert(buf.end(), chunk.begin(), chunk.end());
  } else {
    buf = std::move(chunk);
  }
  const size_t n = buf.size();
  size_t i = 0;
  auto carry = [&](size_t from) {
    if (from == 0) {
      ReceiveBuffer = std::move(buf);
    } else {
      ReceiveBuffer.assign(buf.begin() + static_cast<std::ptrdiff_t>(from), buf.end());
    }
  };
  while (i < n) {
    uint8_t header = buf[i];
    uint8_t type = header >> 4;
    if (type == Reserved0 || type == Reserved15) {
      ++i;
      continue;
    }
    if (i + 1 >= n) return carry(i);
    TBytes rl;
    size_t j = i + 1;
    for (;;) {
      if (j >= n) return carry(i);
      uint8_t b = buf[j++];
      rl.push_back(b);
      if ((b & 0x80) == 0 || rl.size() == 5) break;
    }
    size_t len = TMQTTUtilities::RLBytesToInt(rl);
    if (len > 0 && n - j < len) return carry(i);
    auto msg = std::make_unique<TUnparsedMsg>();
    msg->FixedHeader = header;
    msg->RL = std::move(rl);
    msg->Data.assign(buf.begin() + static_cast<std::ptrdiff_t>(j), buf.begin() + static_cast<std::ptrdiff_t>(j + len));
    i = j + len;
    emit(std::move(msg));
  }
}

}  // namespace zel::mqtt
