// Fuzz target: whatever arrives on the ICMP socket while the agent waits for its echo reply, through the reply
// matcher (MatchEchoReply), as a datagram socket delivers it and with the IPv4 header of a raw socket.
#include <cstddef>
#include <cstdint>

#include "platform/uIcmpPacket.h"

using namespace zel::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TEchoRequest request{0x1234, 7, "zel-probe"};
  // A match repeats the request's 9 payload bytes after the 8-byte header.
  if (MatchEchoReply(data, size, request, false) && size != 17) __builtin_trap();
  (void)MatchEchoReply(data, size, request, true);
  return 0;
}
