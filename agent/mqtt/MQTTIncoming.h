// Decoding a framed packet from the broker into what the client acts upon; pure, no client state.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "agent/mqtt/MQTTFraming.h"

namespace zel::mqtt {

// Fields of a received packet. Topic and Payload are views into the packet's Data: valid while it lives
// unchanged.
struct TIncomingPacket {
  uint8_t Type = 0;        // bits 7-4 of the fixed header
  uint8_t QoS = 0;         // PUBLISH only: bits 2-1 of the fixed header
  uint16_t MessageID = 0;  // identifier of acknowledgements; of PUBLISH at QoS 1 and 2
  int ReturnCode = -1;     // CONNACK: the return code, -1 when the packet is too short to hold it
  std::string_view Topic;  // PUBLISH: the topic's bytes as sent (ANSI code page)
  std::span<const uint8_t> Payload;  // PUBLISH
  size_t PayloadOffset = 0;          // PUBLISH: where Payload starts in Data
  std::vector<int> GrantedQoS;       // SUBACK
};

// The packet as the client acts upon it, or nullopt for a packet the client ignores (an unknown type, an
// acknowledgement of the wrong size, an empty CONNACK) or discards (a PUBLISH whose topic or identifier runs
// past its end). Allocates nothing but the granted QoS list of a SUBACK.
std::optional<TIncomingPacket> DecodeIncoming(const TUnparsedMsg& msg);

}  // namespace zel::mqtt
