// Stream framing with a carry-over buffer.
#include "agent/mqtt/MQTTFraming.h"

#include <cstring>

namespace zel::mqtt {
namespace {

// The fixed header at the start of `p` (whose first byte is of a type other than 0 and 15).
struct THeader {
  TRemainingLengthBytes RL;
  size_t Length = 0;  // remaining length
  size_t Size = 0;    // 1 + the remaining-length bytes
};

// False while `p` ends before the header does. The remaining-length bytes run to the first one without the
// continuation bit, five at most; they are copied and decoded once they are all there.
bool ReadHeader(std::span<const uint8_t> p, THeader& h) {
  size_t n = 1;
  for (;;) {
    if (n >= p.size()) return false;
    if ((p[n] & 0x80) == 0 || n == 5) break;
    ++n;
  }
  h.RL.Assign(p.subspan(1, n));
  h.Length = TMQTTUtilities::RLBytesToInt(h.RL.begin(), n);
  h.Size = 1 + n;
  return true;
}

void Emit(uint8_t header, const THeader& h, std::span<const uint8_t> data, const TUnparsedSink& emit) {
  auto msg = std::make_unique<TUnparsedMsg>();
  msg->FixedHeader = header;
  msg->RL = h.RL;
  msg->Data.assign(data.begin(), data.end());
  emit(std::move(msg));
}

// Completes the packet that `carry` starts with from the front of `chunk`; answers how many bytes of `chunk`
// it took. The carry is emptied (its capacity kept) once its packet went out.
size_t CompleteCarry(TBytes& carry, std::span<const uint8_t> chunk, const TUnparsedSink& emit) {
  size_t used = 0;
  THeader h;
  // The header first, one byte at a time (at most five).
  while (!ReadHeader(carry, h)) {
    if (used == chunk.size()) return used;
    carry.push_back(chunk[used++]);
  }
  size_t total = h.Size + h.Length;
  size_t take = std::min(total - std::min(total, carry.size()), chunk.size() - used);
  if (take > 0) {
    const size_t had = carry.size();
    carry.resize(had + take);
    std::memcpy(carry.data() + had, chunk.data() + used, take);
  }
  used += take;
  if (carry.size() < total) return used;
  Emit(carry[0], h, std::span<const uint8_t>(carry).subspan(h.Size, h.Length), emit);
  carry.clear();
  return used;
}

}  // namespace

void TRemainingLengthBytes::Assign(std::span<const uint8_t> bytes) {
  if (bytes.size() > FBytes.size()) throw EMQTTAssertion("A remaining-length field has at most 5 bytes");
  std::memcpy(FBytes.data(), bytes.data(), bytes.size());
  FSize = static_cast<uint8_t>(bytes.size());
}

void FrameChunk(TBytes& ReceiveBuffer, std::span<const uint8_t> chunk, const TUnparsedSink& emit) {
  size_t i = ReceiveBuffer.empty() ? 0 : CompleteCarry(ReceiveBuffer, chunk, emit);
  const size_t n = chunk.size();
  THeader h;
  while (i < n) {
    uint8_t header = chunk[i];
    uint8_t type = header >> 4;
    if (type == Reserved0 || type == Reserved15) {
      ++i;
      continue;
    }
    auto rest = chunk.subspan(i);
    if (!ReadHeader(rest, h) || rest.size() - h.Size < h.Length) {
      ReceiveBuffer.insert(ReceiveBuffer.end(), rest.begin(), rest.end());
      return;
    }
    Emit(header, h, rest.subspan(h.Size, h.Length), emit);
    i += h.Size + h.Length;
  }
}

}  // namespace zel::mqtt
