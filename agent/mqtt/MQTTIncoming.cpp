// Received packets: the conditions under which the client acts, and the fields it needs.
#include "agent/mqtt/MQTTIncoming.h"

#include "agent/mqtt/MQTTPublish.h"

namespace zel::mqtt {
namespace {

uint16_t LeadingId(const TBytes& d) { return static_cast<uint16_t>((d[0] << 8) | d[1]); }

}  // namespace

std::optional<TIncomingPacket> DecodeIncoming(const TUnparsedMsg& msg) {
  TIncomingPacket p;
  p.Type = msg.FixedHeader >> 4;
  const TBytes& d = msg.Data;
  switch (p.Type) {
    case CONNACK:
      if (d.empty()) return std::nullopt;
      // Only the return code matters; the session-present byte is not read.
      if (d.size() >= 2) p.ReturnCode = d[1];
      return p;
    case PUBLISH: {
      p.QoS = (msg.FixedHeader >> 1) & 0x03;
      if (p.QoS == 3) return std::nullopt;  // both QoS bits set: no such PUBLISH exists
      TPublishReader reader(d);
      if (!reader.TryReadTopicBytes(p.Topic)) return std::nullopt;
      if ((p.QoS == 1 || p.QoS == 2) && !reader.TryReadMessageID(p.MessageID)) return std::nullopt;
      p.PayloadOffset = reader.Position();
      p.Payload = std::span<const uint8_t>(d).subspan(p.PayloadOffset);
      return p;
    }
    case PUBACK:
    case PUBREC:
    case PUBREL:
    case PUBCOMP:
    case UNSUBACK:
      if (d.size() != 2) return std::nullopt;
      p.MessageID = LeadingId(d);
      return p;
    case SUBACK:
      if (d.size() < 3) return std::nullopt;
      p.MessageID = LeadingId(d);
      p.GrantedQoS.assign(d.begin() + 2, d.end());  // one allocation of the exact size
      return p;
    case PINGREQ:
    case PINGRESP:
      return p;
    default:
      return std::nullopt;
  }
}

}  // namespace zel::mqtt
