// Stream framing with its carry-over buffer, and decoding of received packets.
#include <gtest/gtest.h>

#include <deque>

#include "agent/mqtt/MQTTFraming.h"
#include "agent/mqtt/MQTTIncoming.h"

using namespace zel::mqtt;

namespace {

TBytes B(std::initializer_list<int> v) {
  TBytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

struct TFramed {
  uint8_t Header;
  TBytes RL;
  TBytes Data;
  bool operator==(const TFramed&) const = default;
};

std::vector<TFramed> Feed(TBytes& carry, const TBytes& chunk) {
  std::vector<TFramed> out;
  FrameChunk(carry, chunk, [&](TUnparsedMsg&& m) { out.push_back({m.FixedHeader, m.RL.ToBytes(), m.Data}); });
  return out;
}

const TBytes kPingResp = B({0xD0, 0x00});
const TBytes kPubAck = B({0x40, 0x02, 0x00, 0x07});
const TBytes kPublish = B({0x30, 0x05, 0x00, 0x01, 't', 'h', 'i'});

}  // namespace

TEST(MQTTFraming, TwoWholePacketsAndTheFirstByteOfAThird) {
  TBytes carry;
  TBytes chunk = kPubAck;
  chunk.insert(chunk.end(), kPingResp.begin(), kPingResp.end());
  chunk.push_back(kPublish[0]);
  auto got = Feed(carry, chunk);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (TFramed{0x40, B({0x02}), B({0x00, 0x07})}));
  EXPECT_EQ(got[1], (TFramed{0xD0, B({0x00}), {}}));  // remaining length 0: empty Data
  EXPECT_EQ(carry, B({0x30}));
  got = Feed(carry, TBytes(kPublish.begin() + 1, kPublish.end()));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (TFramed{0x30, B({0x05}), B({0x00, 0x01, 't', 'h', 'i'})}));
  EXPECT_TRUE(carry.empty());
}

TEST(MQTTFraming, EveryCutPointCarriesOverFromThePacketStart) {
  // A packet with a two-byte remaining length, cut at every position (inside the length field, inside Data).
  TBytes big = B({0x30, 0x83, 0x01});  // 131 bytes follow
  big.insert(big.end(), {0x00, 0x01, 't'});
  for (int i = 0; i < 128; ++i) big.push_back(static_cast<uint8_t>(i));
  TBytes stream = kPingResp;
  stream.insert(stream.end(), big.begin(), big.end());
  stream.insert(stream.end(), kPubAck.begin(), kPubAck.end());
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    TBytes carry;
    auto first = Feed(carry, TBytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
    auto second = Feed(carry, TBytes(stream.begin() + static_cast<long>(cut), stream.end()));
    first.insert(first.end(), second.begin(), second.end());
    ASSERT_EQ(first.size(), 3u) << cut;
    EXPECT_EQ(first[1].Data.size(), 131u) << cut;
    EXPECT_EQ(first[2].Data, B({0x00, 0x07})) << cut;
    EXPECT_TRUE(carry.empty()) << cut;
  }
}

TEST(MQTTFraming, OneByteAtATime) {
  TBytes stream = kPublish;
  stream.insert(stream.end(), kPubAck.begin(), kPubAck.end());
  TBytes carry;
  std::vector<TFramed> all;
  for (uint8_t b : stream) {
    auto got = Feed(carry, {b});
    all.insert(all.end(), got.begin(), got.end());
  }
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Header, 0x30);
  EXPECT_EQ(all[1].Header, 0x40);
}

TEST(MQTTFraming, StrayBytesAndOverlongLengths) {
  TBytes carry;
  // 00 and F0 between packets are skipped.
  auto got = Feed(carry, B({0x00, 0xD0, 0x00, 0xF0, 0xF5, 0x40, 0x02, 0x00, 0x01}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Header, 0xD0);
  EXPECT_EQ(got[1].Header, 0x40);
  // A remaining-length field reaching a fifth byte decodes as 0; framing goes on after it.
  got = Feed(carry, B({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xD0, 0x00}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].RL.size(), 5u);
  EXPECT_TRUE(got[0].Data.empty());
  EXPECT_EQ(got[1].Header, 0xD0);
  EXPECT_TRUE(carry.empty());
}

TEST(MQTTFraming, RemainingLengthFieldsAtEveryCutPoint) {
  // Each field with the length it stands for, then as many data bytes, all 0xFF, so that a byte past the field
  // counted into the length would show; a PINGRESP follows. Fields may be longer than they need to be, and a
  // field that reaches a fifth byte ends there, whatever that byte holds, and counts as 0.
  struct TCase {
    TBytes RL;
    size_t Length;
  };
  const std::vector<TCase> cases = {
      {B({0x00}), 0},
      {B({0x05}), 5},
      {B({0x7F}), 127},
      {B({0x80, 0x01}), 128},
      {B({0x85, 0x00}), 5},
      {B({0xFF, 0x7F}), 16383},
      {B({0x80, 0x80, 0x01}), 16384},
      {B({0x83, 0x80, 0x00}), 3},
      {B({0x81, 0x80, 0x80, 0x00}), 1},
      {B({0x80, 0x80, 0x80, 0x00}), 0},
      {B({0x80, 0x80, 0x80, 0x80, 0x7F}), 0},
      {B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0},
  };
  for (const auto& c : cases) {
    if (c.RL.size() <= 4) {
      EXPECT_EQ(TMQTTUtilities::RLBytesToInt(c.RL), c.Length) << c.Length;  // the codec reads it alike
    }
    TBytes packet = B({0x32});
    packet.insert(packet.end(), c.RL.begin(), c.RL.end());
    packet.resize(packet.size() + c.Length, 0xFF);
    TBytes stream = packet;
    stream.insert(stream.end(), kPingResp.begin(), kPingResp.end());
    const std::vector<TFramed> want = {{0x32, c.RL, TBytes(c.Length, 0xFF)}, {0xD0, B({0x00}), {}}};
    // Two chunks, cut anywhere (a cut inside the packet leaves exactly its bytes so far in the carry), with an
    // empty chunk in between that changes nothing.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      TBytes carry;
      auto got = Feed(carry, TBytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
      const size_t kept = cut < packet.size() ? cut : cut < stream.size() ? cut - packet.size() : 0;
      ASSERT_EQ(carry, TBytes(stream.begin() + static_cast<long>(cut - kept), stream.begin() + static_cast<long>(cut)))
          << c.Length << " cut " << cut;
      EXPECT_TRUE(Feed(carry, {}).empty());
      auto rest = Feed(carry, TBytes(stream.begin() + static_cast<long>(cut), stream.end()));
      got.insert(got.end(), rest.begin(), rest.end());
      EXPECT_EQ(got, want) << c.Length << " cut " << cut;
      EXPECT_TRUE(carry.empty()) << c.Length << " cut " << cut;
    }
    // One byte at a time (only for the short ones: every byte is a call).
    if (stream.size() > 300) continue;
    TBytes carry;
    std::vector<TFramed> got;
    for (uint8_t b : stream) {
      auto one = Feed(carry, {b});
      got.insert(got.end(), one.begin(), one.end());
    }
    EXPECT_EQ(got, want) << c.Length << " byte by byte";
  }
}

TEST(MQTTFraming, LargePacketOverManyChunksStaysLinear) {
  const size_t size = 4 * 1024 * 1024;
  TBytes packet = B({0x30});
  TBytes rl = TMQTTUtilities::RLIntToBytes(size + 3);
  packet.insert(packet.end(), rl.begin(), rl.end());
  packet.insert(packet.end(), {0x00, 0x01, 't'});
  packet.resize(packet.size() + size, 0xAB);
  TBytes carry;
  size_t framed = 0;
  for (size_t off = 0; off < packet.size(); off += 1024) {
    TBytes chunk(packet.begin() + static_cast<long>(off),
                 packet.begin() + static_cast<long>(std::min(packet.size(), off + 1024)));
    for (auto& f : Feed(carry, chunk)) framed += f.Data.size();
  }
  EXPECT_EQ(framed, size + 3);
  EXPECT_TRUE(carry.empty());
}

namespace {

struct TLimited {
  std::vector<TFramed> Framed;
  std::vector<std::pair<uint8_t, uint64_t>> Refused;
  size_t MostCarried = 0;  // the largest carry-over seen between chunks
};

// Frames `stream` cut into the chunks that end at `cuts`, with packets above `limit` refused.
TLimited FeedLimited(const TBytes& stream, const std::vector<size_t>& cuts, uint64_t limit, TPacketLimit* state = nullptr) {
  TLimited out;
  TBytes carry;
  TPacketLimit own{limit, 0};
  TPacketLimit& l = state ? *state : own;
  l.MaxPacketBytes = limit;
  size_t from = 0;
  auto points = cuts;
  points.push_back(stream.size());
  for (size_t to : points) {
    if (to <= from) continue;
    FrameChunk(
        carry, l, std::span<const uint8_t>(stream.data() + from, to - from),
        [&](TUnparsedMsg&& m) { out.Framed.push_back({m.FixedHeader, m.RL.ToBytes(), m.Data}); },
        [&](uint8_t h, uint64_t n) { out.Refused.emplace_back(h, n); });
    out.MostCarried = std::max(out.MostCarried, carry.size());
    from = to;
  }
  EXPECT_TRUE(carry.empty());
  return out;
}

TBytes Publish(size_t payload) {
  TBytes p = B({0x30});
  TBytes rl = TMQTTUtilities::RLIntToBytes(static_cast<uint32_t>(payload + 3));
  p.insert(p.end(), rl.begin(), rl.end());
  p.insert(p.end(), {0x00, 0x01, 't'});
  p.resize(p.size() + payload, 0x5A);
  return p;
}

}  // namespace

// Packets above the limit are refused once their header is whole, their bytes passed over wherever the chunks
// end, and the packets around them framed as usual; a packet of exactly the limit is kept.
TEST(MQTTFraming, APacketAboveTheLimitIsPassedOverWhereverTheChunksEnd) {
  const TBytes atLimit = Publish(60);   // 2 + 63 = 65 bytes
  const TBytes above = Publish(200);    // 3 + 203 = 206 bytes
  ASSERT_EQ(atLimit.size(), 65u);
  ASSERT_EQ(above.size(), 206u);
  TBytes stream = kPingResp;
  for (const TBytes* p : {&above, &kPubAck, &atLimit, &above, &above, &kPublish}) stream.insert(stream.end(), p->begin(), p->end());
  const std::vector<TFramed> want = {{0xD0, B({0x00}), {}},
                                     {0x40, B({0x02}), B({0x00, 0x07})},
                                     {0x30, B({0x3F}), TBytes(atLimit.begin() + 2, atLimit.end())},
                                     {0x30, B({0x05}), B({0x00, 0x01, 't', 'h', 'i'})}};
  const std::vector<std::pair<uint8_t, uint64_t>> refused(3, {0x30, 206});
  // In one chunk, cut once at every position, and byte by byte.
  std::vector<std::vector<size_t>> cuttings = {{}};
  for (size_t i = 1; i < stream.size(); ++i) cuttings.push_back({i});
  std::vector<size_t> each;
  for (size_t i = 1; i < stream.size(); ++i) each.push_back(i);
  cuttings.push_back(each);
  for (const auto& cuts : cuttings) {
    auto got = FeedLimited(stream, cuts, 65);
    EXPECT_EQ(got.Framed, want) << cuts.size() << " cuts, first " << (cuts.empty() ? 0 : cuts[0]);
    EXPECT_EQ(got.Refused, refused) << cuts.size() << " cuts, first " << (cuts.empty() ? 0 : cuts[0]);
    EXPECT_LE(got.MostCarried, 65u) << "a refused packet is never held";
  }
}

TEST(MQTTFraming, AHugeAnnouncedLengthIsCountedOffNotHeld) {
  // 256 MiB announced, then its bytes in 64 KiB chunks: nothing of it is kept, and the packet after it framed.
  TBytes head = B({0x30, 0xFF, 0xFF, 0xFF, 0x7F});
  const uint64_t total = 5 + 268435455ull;
  TPacketLimit limit{1u << 20, 0};
  TBytes carry;
  std::vector<TFramed> framed;
  std::vector<uint64_t> refused;
  auto feed = [&](std::span<const uint8_t> chunk) {
    FrameChunk(
        carry, limit, chunk, [&](TUnparsedMsg&& m) { framed.push_back({m.FixedHeader, m.RL.ToBytes(), m.Data}); },
        [&](uint8_t, uint64_t n) { refused.push_back(n); });
    EXPECT_LE(carry.capacity(), 64u * 1024);
  };
  feed(std::span<const uint8_t>(head.data(), 2));
  feed(std::span<const uint8_t>(head.data() + 2, 3));
  EXPECT_EQ(refused, (std::vector<uint64_t>{total}));
  EXPECT_EQ(limit.SkipLeft, total - 5);
  const TBytes chunk(64 * 1024, 0xEE);
  for (uint64_t left = total - 5; left > chunk.size(); left -= chunk.size()) feed(chunk);
  TBytes last(static_cast<size_t>(limit.SkipLeft), 0xEE);
  last.insert(last.end(), kPubAck.begin(), kPubAck.end());
  feed(last);
  EXPECT_EQ(limit.SkipLeft, 0u);
  EXPECT_EQ(framed, (std::vector<TFramed>{{0x40, B({0x02}), B({0x00, 0x07})}}));
}

TEST(MQTTFraming, TheCarryOverOfALargePacketIsGivenBackOnceItWentOut) {
  const TBytes big = Publish(512 * 1024);
  TPacketLimit limit{1u << 20, 0};
  TBytes carry;
  size_t framed = 0;
  for (size_t off = 0; off < big.size(); off += 1000) {
    const size_t n = std::min<size_t>(1000, big.size() - off);
    FrameChunk(
        carry, limit, std::span<const uint8_t>(big.data() + off, n), [&](TUnparsedMsg&& m) { framed += m.Data.size(); },
        {});
  }
  EXPECT_EQ(framed, 512u * 1024 + 3);
  EXPECT_TRUE(carry.empty());
  EXPECT_LE(carry.capacity(), 64u * 1024);
}

TEST(MQTTIncoming, ConditionsOfEachType) {
  // The decoded fields are views into the packet, which must outlive them.
  std::deque<TUnparsedMsg> packets;
  auto decode = [&](uint8_t h, TBytes d) { return DecodeIncoming(packets.emplace_back(TUnparsedMsg{h, {}, std::move(d)})); };
  auto bytes = [](std::span<const uint8_t> v) { return TBytes(v.begin(), v.end()); };
  EXPECT_FALSE(decode(0x20, {}));  // CONNACK with remaining length 0 is ignored
  auto ca = decode(0x20, B({0x00, 0x05}));
  ASSERT_TRUE(ca);
  EXPECT_EQ(ca->ReturnCode, 5);
  EXPECT_EQ(decode(0x20, B({0x01}))->ReturnCode, -1);
  EXPECT_FALSE(decode(0x40, B({0x00})));
  EXPECT_FALSE(decode(0x40, B({0x00, 0x01, 0x02})));
  EXPECT_EQ(decode(0x40, B({0x01, 0x02}))->MessageID, 0x0102);
  EXPECT_EQ(decode(0xB0, B({0x00, 0x03}))->MessageID, 3);
  EXPECT_FALSE(decode(0x90, B({0x00, 0x03})));
  auto suback = decode(0x90, B({0x00, 0x03, 0x01, 0x80}));
  ASSERT_TRUE(suback);
  EXPECT_EQ(suback->GrantedQoS, (std::vector<int>{1, 0x80}));
  EXPECT_TRUE(decode(0xD0, {}));
  EXPECT_TRUE(decode(0xC0, {}));
  EXPECT_FALSE(decode(0xE0, {}));
  auto pub = decode(0x34, B({0x00, 0x01, 't', 0x00, 0x09, 'x'}));
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->QoS, 2);
  EXPECT_EQ(pub->MessageID, 9);
  EXPECT_EQ(pub->Topic, "t");
  EXPECT_EQ(bytes(pub->Payload), B({'x'}));
  auto pub0 = decode(0x30, B({0x00, 0x01, 't', 0x00, 0x09}));
  EXPECT_EQ(pub0->MessageID, 0);
  EXPECT_EQ(bytes(pub0->Payload), B({0x00, 0x09}));
  EXPECT_EQ(pub0->PayloadOffset, 3u);
  // A topic or identifier that runs past the end: discarded, without an exception.
  EXPECT_FALSE(decode(0x30, B({0x00, 0x05, 't'})));
  EXPECT_FALSE(decode(0x32, B({0x00, 0x01, 't', 0x01})));
  // Both QoS bits set is no PUBLISH at all.
  EXPECT_FALSE(decode(0x36, B({0x00, 0x01, 't', 0x00, 0x09, 'x'})));
}
