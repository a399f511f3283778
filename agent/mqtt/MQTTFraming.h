// Cutting the byte stream from the broker into packets, with a carry-over buffer for incomplete tails.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

// One chunk as the socket delivered it.
struct TRevMsg {
  TBytes Bytes;
  int Len = 0;
  uint64_t Connection = 0;  // the connection it came from (an incomplete tail never spans two connections)
};

// The remaining-length bytes of a packet as received (1 to 5), held in place: no allocation per packet.
class TRemainingLengthBytes {
 public:
  TRemainingLengthBytes() = default;
  TRemainingLengthBytes(std::initializer_list<uint8_t> bytes) { Assign({bytes.begin(), bytes.size()}); }
  // The bytes in place of those held; throws EMQTTAssertion beyond 5.
  void Assign(std::span<const uint8_t> bytes);
  // The first `count` (1 to 5) of the bytes `first4` (the first in its lowest 8 bits) and `fifth`: the framing
  // has a header's field in a word already, and this takes it from there without a test per byte.
  void AssignPacked(uint32_t first4, uint8_t fifth, uint8_t count) {
    for (size_t i = 0; i < 4; ++i) FBytes[i] = static_cast<uint8_t>(first4 >> (8 * i));
    FBytes[4] = fifth;
    FSize = count;
  }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  const uint8_t* begin() const { return FBytes.data(); }
  const uint8_t* end() const { return FBytes.data() + FSize; }
  uint8_t operator[](size_t i) const { return FBytes[i]; }
  std::span<const uint8_t> Span() const { return {FBytes.data(), FSize}; }
  TBytes ToBytes() const { return TBytes(begin(), end()); }

 private:
  std::array<uint8_t, 5> FBytes{};
  uint8_t FSize = 0;
};

// One framed packet waiting to be parsed. Data is the packet's one allocation: the record itself is handed on
// and queued by value.
struct TUnparsedMsg {
  uint8_t FixedHeader = 0;
  TRemainingLengthBytes RL;  // the remaining-length bytes as received
  TBytes Data;               // variable header and payload
};

using TUnparsedSink = std::function<void(TUnparsedMsg&&)>;

// A bound on the packets the framing holds. A larger packet is refused as soon as its fixed header is whole:
// its bytes are counted off as they stream past, never held, and the packet after it is framed as usual (the
// remaining length is the only thing that says where a packet ends, and it is known before the data).
struct TPacketLimit {
  uint64_t MaxPacketBytes = UINT64_MAX;  // a packet's whole size, fixed header included
  uint64_t SkipLeft = 0;                 // bytes of a refused packet still to come
};
// Told of each refused packet: its fixed-header byte and its whole size as its header announced it.
using TRefusedSink = std::function<void(uint8_t fixedHeader, uint64_t packetBytes)>;

// Frames `chunk` after whatever `ReceiveBuffer` carries over: every complete packet goes to `emit` in stream
// order, an incomplete tail is left in `ReceiveBuffer` from its first byte. Fixed-header bytes of type 0 or
// 15 are skipped; a remaining-length field that reaches a fifth byte counts as 0. The chunk is only read:
// packets are copied out of it once, and the carry-over takes from it just the bytes its packet still lacks
// (keeping its capacity from packet to packet), so a packet spread over many chunks stays linear in its size.
// Once the carry-over holds a packet's whole header, the chunk that completes the packet goes straight into its
// data after the carried bytes (one allocation of the data's size, as for any packet), not through the carry-over.
void FrameChunk(TBytes& ReceiveBuffer, std::span<const uint8_t> chunk, const TUnparsedSink& emit);
// The same with packets larger than `limit` refused (see TPacketLimit), which carries its state from chunk to
// chunk beside `ReceiveBuffer`. A carry-over grown past a small size for a large packet is given back once the
// packet went out.
void FrameChunk(TBytes& ReceiveBuffer, TPacketLimit& limit, std::span<const uint8_t> chunk, const TUnparsedSink& emit,
                const TRefusedSink& refused);

}  // namespace zel::mqtt
