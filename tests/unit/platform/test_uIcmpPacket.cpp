// ICMP echo bytes: the request we build and the replies we accept, with and without the IPv4 header.
#include "platform/uIcmpPacket.h"

#include <gtest/gtest.h>

using namespace zel::platform;

namespace {

const TEchoRequest kRequest{0x1234, 0x0102, "1234"};

// The reply a peer sends: the request with type 0 (the checksum is not checked by the receiver).
std::vector<uint8_t> Reply(const TEchoRequest& r) {
  auto bytes = BuildEchoRequest(r);
  bytes[0] = 0;
  return bytes;
}

std::vector<uint8_t> WithIpHeader(std::vector<uint8_t> icmp, size_t headerSize = 20) {
  std::vector<uint8_t> ip(headerSize, 0);
  ip[0] = static_cast<uint8_t>(0x40 | headerSize / 4);
  ip.insert(ip.end(), icmp.begin(), icmp.end());
  return ip;
}

bool Match(const std::vector<uint8_t>& bytes, bool withIpHeader) {
  return MatchEchoReply(bytes.data(), bytes.size(), kRequest, withIpHeader);
}

}  // namespace

TEST(IcmpPacket, RequestCarriesIdSequencePayloadAndAValidChecksum) {
  auto p = BuildEchoRequest(kRequest);
  EXPECT_EQ(p, (std::vector<uint8_t>{8, 0, p[2], p[3], 0x12, 0x34, 0x01, 0x02, '1', '2', '3', '4'}));
  EXPECT_EQ(InternetChecksum(p.data(), p.size()), 0);  // a message with its checksum sums to zero
  // RFC 1071's example: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2.
  const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(InternetChecksum(rfc, sizeof rfc), static_cast<uint16_t>(~0xddf2));
  const uint8_t odd[] = {0xff};
  EXPECT_EQ(InternetChecksum(odd, 1), static_cast<uint16_t>(~0xff00));
}

TEST(IcmpPacket, AcceptsOnlyTheReplyToOurRequest) {
  EXPECT_TRUE(Match(Reply(kRequest), false));
  EXPECT_TRUE(Match(WithIpHeader(Reply(kRequest)), true));
  EXPECT_TRUE(Match(WithIpHeader(Reply(kRequest), 24), true));  // IP options
  // A datagram socket's identifier is the kernel's: it is not compared there.
  EXPECT_TRUE(Match(Reply({0x9999, kRequest.Seq, kRequest.Payload}), false));

  struct {
    const char* Why;
    std::vector<uint8_t> Bytes;
    bool WithIpHeader;
  } rejected[] = {
      {"our own request", BuildEchoRequest(kRequest), false},
      {"another sequence", Reply({kRequest.Id, 0x0103, kRequest.Payload}), false},
      {"another payload", Reply({kRequest.Id, kRequest.Seq, "1235"}), false},
      {"a longer payload", Reply({kRequest.Id, kRequest.Seq, "12345"}), false},
      {"a shorter payload", Reply({kRequest.Id, kRequest.Seq, "123"}), false},
      {"another identifier on a raw socket", WithIpHeader(Reply({0x9999, kRequest.Seq, kRequest.Payload})), true},
      {"no IP header where one is due", Reply(kRequest), true},
      {"a header only", {0, 0, 0, 0, 0x12, 0x34, 0x01}, false},
      {"nothing", {}, false},
      {"a short IP packet", std::vector<uint8_t>(19, 0x45), true},
      {"an IP header longer than the packet", [] { auto b = WithIpHeader(Reply(kRequest)); b[0] = 0x4F; return b; }(), true},
  };
  for (auto& r : rejected) EXPECT_FALSE(Match(r.Bytes, r.WithIpHeader)) << r.Why;
  // Cut anywhere, a reply is no reply.
  auto whole = WithIpHeader(Reply(kRequest));
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(MatchEchoReply(whole.data(), n, kRequest, true)) << n;
  EXPECT_FALSE(MatchEchoReply(nullptr, 0, kRequest, false));
}
