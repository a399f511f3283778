// Acknowledgement packets: a fixed header and the message identifier.
#include "agent/mqtt/MQTTAcks.h"

namespace zel::mqtt {
namespace {

template <class TVarHeader>
TBytes IdPacket(uint8_t first, uint16_t id) {
  TMQTTMessage msg(first);
  msg.VariableHeader = std::make_unique<TVarHeader>(id);
  return msg.ToBytes();
}

}  // namespace

TBytes EncodePubAck(uint16_t messageID) { return IdPacket<TMQTTPubAckVarHeader>(0x40, messageID); }
TBytes EncodePubRec(uint16_t messageID) { return IdPacket<TMQTTPubRecVarHeader>(0x50, messageID); }
TBytes EncodePubRel(uint16_t messageID) { return IdPacket<TMQTTPubRelVarHeader>(0x62, messageID); }
TBytes EncodePubComp(uint16_t messageID) { return IdPacket<TMQTTPubCompVarHeader>(0x70, messageID); }

TBytes EncodePingReq() {
  TMQTTMessage msg(0xC0);
  return msg.ToBytes();
}

}  // namespace zel::mqtt
