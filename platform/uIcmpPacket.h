// ICMP echo messages as bytes: building a request and recognising its reply. Pure functions, no socket; the
// socket work is IcmpEcho's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

// The request we sent, as far as its reply must repeat it.
struct TEchoRequest {
  uint16_t Id = 0;
  uint16_t Seq = 0;
  std::string Payload;
};

// The Internet checksum (RFC 1071) of `size` bytes.
uint16_t InternetChecksum(const uint8_t* data, size_t size);

// An echo request message (type 8, code 0): header with checksum, identifier and sequence number, then the payload.
std::vector<uint8_t> BuildEchoRequest(const TEchoRequest& request);

// True when `size` bytes received on an ICMP socket are the echo reply to `request`: type 0 with its sequence
// number and payload. `withIpHeader`: the bytes start with the IPv4 header, as a raw socket delivers them; such a
// socket sees every ICMP message of the host, so the identifier must match as well (a datagram socket's
// identifier is its local port, which the kernel has already matched). Any input is safe: short, truncated or
// malformed bytes answer false.
bool MatchEchoReply(const uint8_t* data, size_t size, const TEchoRequest& request, bool withIpHeader);

}  // namespace zel::platform
