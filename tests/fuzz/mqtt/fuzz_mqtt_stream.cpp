// Fuzz target: any byte sequence from a broker, cut into chunks anywhere, through framing and packet decoding.
#include <cstddef>
#include <cstdint>

#include "agent/mqtt/MQTTFraming.h"
#include "agent/mqtt/MQTTIncoming.h"

using namespace zel::mqtt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the chunk size, so that carry-over across chunks is explored as well.
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;
  // As in the client, the carry-over keeps its capacity from one stream to the next and the sink is made once.
  static TBytes carry;
  carry.clear();
  size_t framed = 0;
  const TUnparsedSink sink = [&](TUnparsedMsg&& m) {
    framed += 1 + m.RL.size() + m.Data.size();
    auto p = DecodeIncoming(m);
    if (p && p->Type == PUBLISH && p->PayloadOffset + p->Payload.size() != m.Data.size()) __builtin_trap();
  };
  for (size_t off = 0; off < size; off += chunk) {
    size_t n = size - off < chunk ? size - off : chunk;
    FrameChunk(carry, std::span<const uint8_t>(data + off, n), sink);
  }
  if (framed + carry.size() > size) __builtin_trap();
  return 0;
}
