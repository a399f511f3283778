// Stream framing with a carry-over buffer.
#include "agent/mqtt/MQTTFraming.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zel::mqtt {
namespace {

// The fixed header at the start of a packet, measured.
struct THeader {
  uint8_t Byte;   // the fixed-header byte
  uint32_t RL;    // the remaining-length field's first 4 bytes as received, the first in the lowest 8 bits
  uint8_t Count;  // remaining-length bytes: 1 to 5
  size_t Size;    // 1 + Count
  size_t Total;   // Size + the remaining length: the packet's size
};

// Measures the header at `p`, whose bytes 0 to 4 must be readable. The remaining-length bytes run to the first
// one without the continuation bit; when bytes 1 to 4 all have it, the field has five bytes and counts as 0 (as
// `TMQTTUtilities::RLBytesToInt` decodes it). A zero in place of a byte not received yet ends the field there,
// so a header still arriving measures longer than the bytes at hand. This runs for every packet and for every
// chunk that continues one: it is worked out from one word with shifts and masks, without a loop of tests.
THeader Measure(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  const uint32_t rl = w >> 8 | static_cast<uint32_t>(p[4]) << 24;  // bytes 1 to 4
  const uint32_t more = (rl >> 7 & 1) | (rl >> 14 & 2) | (rl >> 21 & 4) | (rl >> 28 & 8);  // continuation bits
  const uint32_t count = static_cast<uint32_t>(__builtin_ctz(~more)) + 1;                  // 1 to 5
  const uint32_t groups = (rl & 0x7F) | (rl >> 1 & 0x3F80) | (rl >> 2 & 0x1FC000) | (rl >> 3 & 0xFE00000);
  const uint32_t first = static_cast<uint32_t>((uint64_t{1} << (7 * count)) - 1);  // the groups of `count` bytes
  const uint32_t fiveBytes = (more + 1) >> 4;                                         // 1 when more == 15
  const uint32_t length = groups & first & (fiveBytes - 1);
  return {static_cast<uint8_t>(w), rl, static_cast<uint8_t>(count), 1 + count, 1 + count + length};
}

// Measures the header at the front of `size` bytes, however few.
THeader MeasureAt(const uint8_t* p, size_t size) {
  if (size >= 5) return Measure(p);
  uint8_t padded[5] = {};
  std::memcpy(padded, p, size);
  return Measure(padded);
}

// Hands on the packet with header `h` (whose bytes start at `p`) and the `data` of its remaining length.
void Emit(const uint8_t* p, const THeader& h, TBytes data, const TUnparsedSink& emit) {
  TUnparsedMsg msg{h.Byte, {}, std::move(data)};
  msg.RL.AssignPacked(h.RL, h.Count == 5 ? p[5] : 0, h.Count);
  emit(std::move(msg));
}

// Appends `bytes` to `v`. Growing the vector and copying once takes a fraction of the tests that the general
// range insert makes, which matters in a fuzzer's build, where every integer comparison is reported.
void Append(TBytes& v, std::span<const uint8_t> bytes) {
  const size_t had = v.size();
  v.resize(had + bytes.size());
  std::memcpy(v.data() + had, bytes.data(), bytes.size());
}

// The bytes of `a` then those of `b`, in one allocation of their size.
TBytes Join(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  TBytes out(a.size() + b.size());
  if (out.empty()) return out;
  std::memcpy(out.data(), a.data(), a.size());
  std::memcpy(out.data() + a.size(), b.data(), b.size());
  return out;
}

// A carry-over keeps its capacity from packet to packet up to this; one grown larger for a large packet gives it
// back once the packet went out.
constexpr size_t kKeptCarryBytes = 64 * 1024;

void EmptyCarry(TBytes& carry) {
  if (carry.capacity() > kKeptCarryBytes)
    TBytes().swap(carry);
  else
    carry.clear();
}

// Refuses the packet with header `h` of which `have` bytes were seen (carried or at hand) and `take` more are at
// hand: those are passed over and the rest is left to skip.
size_t Refuse(const THeader& h, size_t have, size_t take, TPacketLimit& limit, const TRefusedSink& refused) {
  if (refused) refused(h.Byte, h.Total);
  const size_t used = static_cast<size_t>(std::min<uint64_t>(take, h.Total - have));
  limit.SkipLeft = h.Total - have - used;
  return used;
}

// Completes the packet that `carry` starts with from the front of `chunk`; answers how many bytes of
// `chunk` it took. The carry is emptied once its packet went out, or was refused.
size_t CompleteCarry(TBytes& carry, std::span<const uint8_t> chunk, const TUnparsedSink& emit, TPacketLimit& limit,
                     const TRefusedSink& refused) {
  if (chunk.empty()) return 0;
  const size_t had = carry.size();
  THeader h;
  if (had >= 5) {
    h = Measure(carry.data());
  } else {
    // The header's first bytes: those carried, then the chunk's. When the header runs on past these, the chunk
    // was shorter than the rest of them, and the total measured exceeds all that carry and chunk hold.
    uint8_t head[5] = {};
    std::memcpy(head, carry.data(), had);
    std::memcpy(head + had, chunk.data(), std::min(chunk.size(), sizeof head - had));
    h = Measure(head);
  }
  // A header that became whole with this chunk is checked against the limit here; one that was whole in the
  // carry already was checked before it went there.
  if (had < h.Size && h.Size <= had + chunk.size() && h.Total > limit.MaxPacketBytes) {
    const size_t used = Refuse(h, had, chunk.size(), limit, refused);
    EmptyCarry(carry);
    return used;
  }
  const size_t missing = h.Total - std::min(h.Total, had);
  if (missing > chunk.size()) {
    Append(carry, chunk);
    return chunk.size();
  }
  if (had >= h.Size) {
    // The data is what the carry holds past the header, then the front of the chunk: the carry is not
    // copied into first.
    const std::span<const uint8_t> carried(carry.data() + h.Size, h.Total - h.Size - missing);
    Emit(carry.data(), h, Join(carried, chunk.first(missing)), emit);
  } else {
    Append(carry, chunk.first(missing));
    Emit(carry.data(), h, TBytes(carry.begin() + static_cast<std::ptrdiff_t>(h.Size), carry.end()), emit);
  }
  EmptyCarry(carry);
  return missing;
}

}  // namespace

void TRemainingLengthBytes::Assign(std::span<const uint8_t> bytes) {
  if (bytes.size() > FBytes.size()) throw EMQTTAssertion("A remaining-length field has at most 5 bytes");
  std::memcpy(FBytes.data(), bytes.data(), bytes.size());
  FSize = static_cast<uint8_t>(bytes.size());
}

void FrameChunk(TBytes& ReceiveBuffer, std::span<const uint8_t> chunk, const TUnparsedSink& emit) {
  TPacketLimit none;
  FrameChunk(ReceiveBuffer, none, chunk, emit, {});
}

void FrameChunk(TBytes& ReceiveBuffer, TPacketLimit& limit, std::span<const uint8_t> chunk, const TUnparsedSink& emit,
                const TRefusedSink& refused) {
  const uint8_t* p = chunk.data();
  size_t left = chunk.size();
  if (limit.SkipLeft != 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, limit.SkipLeft));
    p += n;
    left -= n;
    limit.SkipLeft -= n;
  }
  if (!ReceiveBuffer.empty() && left != 0) {
    const size_t used = CompleteCarry(ReceiveBuffer, {p, left}, emit, limit, refused);
    p += used;
    left -= used;
  }
  while (left != 0) {
    // Types 0 and 15 are no packets: adding 0x10 takes both, and only them, below 0x20 (modulo 0x100).
    if (((*p + 0x10) & 0xE0) == 0) {
      ++p;
      --left;
      continue;
    }
    const THeader h = MeasureAt(p, left);
    if (h.Total > limit.MaxPacketBytes && h.Size <= left) {
      const size_t used = Refuse(h, 0, left, limit, refused);
      p += used;
      left -= used;
      continue;
    }
    if (h.Total > left) {
      Append(ReceiveBuffer, {p, left});
      return;
    }
    const uint8_t* next = p + h.Total;
    Emit(p, h, TBytes(p + h.Size, next), emit);
    p = next;
    left -= h.Total;
  }
}

}  // namespace zel::mqtt
