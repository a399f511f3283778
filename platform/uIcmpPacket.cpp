// ICMP echo request and reply bytes (RFC 792), big-endian fields.
#include "platform/uIcmpPacket.h"

#include <cstring>

namespace zel::platform {
namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kHeaderSize = 8;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += Be16(data + i);
  if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> BuildEchoRequest(const TEchoRequest& request) {
  std::vector<uint8_t> packet(kHeaderSize + request.Payload.size());
  packet[0] = kEchoRequest;
  packet[1] = 0;
  PutBe16(&packet[4], request.Id);
  PutBe16(&packet[6], request.Seq);
  if (!request.Payload.empty()) std::memcpy(packet.data() + kHeaderSize, request.Payload.data(), request.Payload.size());
  PutBe16(&packet[2], InternetChecksum(packet.data(), packet.size()));
  return packet;
}

bool MatchEchoReply(const uint8_t* data, size_t size, const TEchoRequest& request, bool withIpHeader) {
  if (!data) return false;
  const uint8_t* icmp = data;
  size_t len = size;
  if (withIpHeader) {
    if (len < 20) return false;
    size_t ihl = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (len < ihl + kHeaderSize) return false;
    icmp += ihl;
    len -= ihl;
    if (Be16(icmp + 4) != request.Id) return false;
  }
  if (len < kHeaderSize || icmp[0] != kEchoReply) return false;
  if (Be16(icmp + 6) != request.Seq) return false;
  return len - kHeaderSize == request.Payload.size() &&
         std::memcmp(icmp + kHeaderSize, request.Payload.data(), request.Payload.size()) == 0;
}

}  // namespace zel::platform
