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

  // The same chunks with a packet limit: nothing larger is framed or held, and what is framed stays in the
  // stream's bounds.
  static TBytes limitedCarry;
  limitedCarry.clear();
  TPacketLimit limit{32, 0};
  size_t limitedFramed = 0;
  const TUnparsedSink limitedSink = [&](TUnparsedMsg&& m) {
    const size_t bytes = 1 + m.RL.size() + m.Data.size();
    if (bytes > limit.MaxPacketBytes) __builtin_trap();
    limitedFramed += bytes;
  };
  const TRefusedSink refused = [&](uint8_t, uint64_t bytes) {
    if (bytes <= limit.MaxPacketBytes) __builtin_trap();
  };
  for (size_t off = 0; off < size; off += chunk) {
    size_t n = size - off < chunk ? size - off : chunk;
    FrameChunk(limitedCarry, limit, std::span<const uint8_t>(data + off, n), limitedSink, refused);
    if (limitedCarry.size() > limit.MaxPacketBytes) __builtin_trap();
  }
  if (limitedFramed + limitedCarry.size() > size) __builtin_trap();
  return 0;
}
