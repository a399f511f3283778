// Codec: byte helpers, bit fields and the exact bytes of every packet the client sends.
#include <gtest/gtest.h>

#include "agent/mqtt/MQTTAcks.h"
#include "agent/mqtt/MQTTConnect.h"
#include "agent/mqtt/MQTTHeaders.h"
#include "agent/mqtt/MQTTPublish.h"
#include "agent/mqtt/MQTTSubscribe.h"
#include "platform/uCodePage.h"

using namespace zel::mqtt;

namespace {

TBytes B(std::initializer_list<int> v) {
  TBytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

}  // namespace

TEST(MQTTUtilities, RemainingLengthBothWays) {
  struct {
    uint32_t Value;
    TBytes Bytes;
  } cases[] = {
      {0, B({0x00})},
      {127, B({0x7F})},
      {128, B({0x80, 0x01})},
      {16383, B({0xFF, 0x7F})},
      {16384, B({0x80, 0x80, 0x01})},
      {2097151, B({0xFF, 0xFF, 0x7F})},
      {2097152, B({0x80, 0x80, 0x80, 0x01})},
      {268435455, B({0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TMQTTUtilities::RLIntToBytes(c.Value), c.Bytes) << c.Value;
    EXPECT_EQ(TMQTTUtilities::RLBytesToInt(c.Bytes), c.Value) << c.Value;
  }
  EXPECT_THROW(TMQTTUtilities::RLIntToBytes(268435456), EMQTTAssertion);
  EXPECT_EQ(TMQTTUtilities::RLBytesToInt({}), 0u);
  EXPECT_EQ(TMQTTUtilities::RLBytesToInt(B({0xFF, 0xFF, 0xFF, 0xFF, 0x01})), 0u);
}

TEST(MQTTUtilities, MsbLsbAndQos) {
  EXPECT_EQ(TMQTTUtilities::IntToMSBLSB(0x1234), B({0x12, 0x34}));
  EXPECT_EQ(TMQTTUtilities::MSBLSBToInt(B({0xAB, 0xCD})), 0xABCD);
  try {
    TMQTTUtilities::MSBLSBToInt({});
    FAIL();
  } catch (const EMQTTAssertion& e) {
    EXPECT_STREQ(e.what(), "Must not pass nil to this method");
  }
  try {
    TMQTTUtilities::MSBLSBToInt(B({1, 2, 3}));
    FAIL();
  } catch (const EMQTTAssertion& e) {
    EXPECT_STREQ(e.what(), "The MSB-LSB 2 bytes structure must be 2 Bytes in length");
  }
  EXPECT_THROW(TMQTTUtilities::MSBLSBToInt(B({1})), EMQTTAssertion);
  for (int q : {0, 1, 2}) EXPECT_TRUE(TMQTTUtilities::ValidateQos(q));
  for (int q : {-1, 3, 255}) EXPECT_FALSE(TMQTTUtilities::ValidateQos(q));
}

TEST(MQTTUtilities, TextsArePrefixedAndBounded) {
  EXPECT_EQ(TMQTTUtilities::UTF8EncodeToBytes("ab"), B({0x00, 0x02, 'a', 'b'}));
  EXPECT_EQ(TMQTTUtilities::UTF8EncodeToBytes(""), B({0x00, 0x00}));
  EXPECT_EQ(TMQTTUtilities::UTF8EncodeToBytesNoLength("ab"), Text("ab"));
  std::string max(65535, 'x');
  EXPECT_EQ(TMQTTUtilities::UTF8EncodeToBytes(max).size(), 65537u);
  EXPECT_THROW(TMQTTUtilities::UTF8EncodeToBytes(max + "x"), EMQTTTextTooLong);
  // Too long is refused before any packet is built, also inside a packet.
  EXPECT_THROW(EncodePublish(max + "x", 0, 0, {}), EMQTTTextTooLong);
  EXPECT_THROW(EncodeSubscribe(1, {{max + "x", 0}}), EMQTTTextTooLong);
}

TEST(MQTTUtilities, TextsUseTheAnsiCodePage) {
  ASSERT_TRUE(zel::platform::SetAnsiCodePage("GBK"));
  // U+4E2D U+6587 ("Chinese") is D6 D0 CE C4 in GBK, 6 bytes in UTF-8.
  TBytes encoded = TMQTTUtilities::UTF8EncodeToBytes("\xE4\xB8\xAD\xE6\x96\x87");
  TBytes data = B({0x00, 0x04, 0xD6, 0xD0, 0xCE, 0xC4, 'x'});
  TPublishReader reader(data);
  std::string topic = reader.ReadTopic();
  zel::platform::SetAnsiCodePage("UTF-8");
  EXPECT_EQ(encoded, B({0x00, 0x04, 0xD6, 0xD0, 0xCE, 0xC4}));
  EXPECT_EQ(topic, "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(MQTTBitFields, FieldsAndOverflow) {
  TMQTTFixedHeader h;
  h.SetMessageType(PUBLISH);
  h.SetQoSLevel(2);
  h.SetRetain(true);
  EXPECT_EQ(h.Flags, 0x35);
  EXPECT_EQ(h.MessageType(), PUBLISH);
  EXPECT_EQ(h.QoSLevel(), 2);
  EXPECT_FALSE(h.Duplicate());
  EXPECT_THROW(h.SetQoSLevel(4), EMQTTAssertion);
  EXPECT_THROW(h.SetMessageType(16), EMQTTAssertion);
  EXPECT_EQ(h.Flags, 0x35);

  TMQTTConnectVarHeader vh;
  EXPECT_EQ(vh.FConnectFlags.Flags, 0xCE);
  EXPECT_EQ(vh.FKeepAlive, 60);
  EXPECT_EQ(vh.ToBytes(), B({0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04, 0xCE, 0x00, 0x3C}));
}

TEST(MQTTConnect, ExactBytes) {
  TMQTTConnectRequest r;
  r.ClientID = "ab";
  r.KeepAlive = 10;
  EXPECT_EQ(EncodeConnect(r), B({0x10, 0x0E, 0x00, 0x04, 0x4D, 0x51, 0x54, 0x54, 0x04, 0x02, 0x00, 0x0A, 0x00, 0x02,
                                 0x61, 0x62}));
  struct {
    const char* Name;
    std::string WillTopic, WillMsg, User, Pass;
    uint8_t Flags;
    std::vector<std::string> Payload;
  } cases[] = {
      {"will and credentials", "wt", "wm", "uu", "pp", 0xCE, {"ab", "wt", "wm", "uu", "pp"}},
      {"one-letter user", "", "", "u", "pp", 0x02, {"ab"}},
      {"one-letter password", "", "", "uu", "p", 0x02, {"ab"}},
      {"credentials only", "", "", "uu", "pp", 0xC2, {"ab", "uu", "pp"}},
      {"will message without topic", "", "wm", "", "", 0x0E, {"ab", "", "wm"}},
      {"will topic without message", "wt", "", "", "", 0x0E, {"ab", "wt", ""}},
  };
  for (const auto& c : cases) {
    r.WillTopic = c.WillTopic;
    r.WillMsg = c.WillMsg;
    r.Username = c.User;
    r.Password = c.Pass;
    TBytes got = EncodeConnect(r);
    TBytes payload;
    for (const auto& s : c.Payload) {
      TBytes t = TMQTTUtilities::UTF8EncodeToBytes(s);
      payload.insert(payload.end(), t.begin(), t.end());
    }
    TBytes expect = B({0x10, static_cast<int>(10 + payload.size()), 0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04, c.Flags, 0x00,
                       0x0A});
    expect.insert(expect.end(), payload.begin(), payload.end());
    EXPECT_EQ(got, expect) << c.Name;
  }
}

TEST(MQTTPackets, FirstBytesAndAcks) {
  EXPECT_EQ(EncodePingReq(), B({0xC0, 0x00}));
  EXPECT_EQ(EncodePubRel(1), B({0x62, 0x02, 0x00, 0x01}));
  EXPECT_EQ(EncodePubAck(0x0102), B({0x40, 0x02, 0x01, 0x02}));
  EXPECT_EQ(EncodePubRec(7), B({0x50, 0x02, 0x00, 0x07}));
  EXPECT_EQ(EncodePubComp(65534), B({0x70, 0x02, 0xFF, 0xFE}));
  EXPECT_EQ(EncodePublish("t", 0, 0, Text("hi")), B({0x30, 0x05, 0x00, 0x01, 't', 'h', 'i'}));
  EXPECT_EQ(EncodePublish("t", 9, 1, Text("hi")), B({0x32, 0x07, 0x00, 0x01, 't', 0x00, 0x09, 'h', 'i'}));
  EXPECT_EQ(EncodePublish("t", 9, 2, {}), B({0x34, 0x05, 0x00, 0x01, 't', 0x00, 0x09}));
  EXPECT_THROW(EncodePublish("t", 9, 3, {}), EMQTTAssertion);
  EXPECT_EQ(EncodeSubscribe(2, {{"a", 1}, {"b/#", 0}}),
            B({0x82, 0x0C, 0x00, 0x02, 0x00, 0x01, 'a', 0x01, 0x00, 0x03, 'b', '/', '#', 0x00}));
  EXPECT_EQ(EncodeUnsubscribe(3, {"a", "bc"}), B({0xA2, 0x09, 0x00, 0x03, 0x00, 0x01, 'a', 0x00, 0x02, 'b', 'c'}));
}

TEST(MQTTPackets, LargePublishUsesMultiByteLength) {
  TBytes payload(200, 'x');
  TBytes p = EncodePublish("t", 0, 0, payload);
  ASSERT_EQ(p.size(), 1u + 2u + 3u + 200u);
  EXPECT_EQ(p[1], 0xCB);  // 203 = 0x4B | 0x80, then 0x01
  EXPECT_EQ(p[2], 0x01);
}

TEST(MQTTPublishReader, Fields) {
  {
    TBytes d = B({0x00, 0x03, 'a', 'b', 'c'});
    TPublishReader r(d);
    EXPECT_EQ(r.ReadTopic(), "abc");
    EXPECT_TRUE(r.ReadPayload().empty());
  }
  {
    TBytes d = B({0x00, 0x01, 't', 0x12, 0x34, 'p'});
    TPublishReader r(d);
    EXPECT_EQ(r.ReadTopic(), "t");
    EXPECT_EQ(r.ReadMessageID(), 0x1234);
    EXPECT_EQ(r.ReadPayload(), Text("p"));
  }
  {
    // Fewer than 3 bytes: empty topic, nothing consumed.
    TBytes d = B({0x00, 0x00});
    TPublishReader r(d);
    EXPECT_EQ(r.ReadTopic(), "");
    EXPECT_EQ(r.ReadPayload(), d);
  }
  {
    TBytes d = B({0x00, 0x09, 'a', 'b'});
    TPublishReader r(d);
    EXPECT_THROW(r.ReadTopic(), EMQTTAssertion);
  }
  {
    TBytes d = B({0x00, 0x01, 't', 0x01});
    TPublishReader r(d);
    r.ReadTopic();
    EXPECT_THROW(r.ReadMessageID(), EMQTTAssertion);
  }
}
