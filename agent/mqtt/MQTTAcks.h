// The two-byte acknowledgements (PUBACK, PUBREC, PUBREL, PUBCOMP) and PINGREQ.
#pragma once
#include <cstdint>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

TBytes EncodePubAck(uint16_t messageID);   // 40 02 id
TBytes EncodePubRec(uint16_t messageID);   // 50 02 id
TBytes EncodePubRel(uint16_t messageID);   // 62 02 id
TBytes EncodePubComp(uint16_t messageID);  // 70 02 id
TBytes EncodePingReq();                    // C0 00

}  // namespace zel::mqtt
