// PUBLISH: the encoder for sending and the field readers for a received packet's data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

// 30/32/34 for QoS 0/1/2 (never DUP, never RETAIN), the topic, the identifier for QoS 1 and 2, the payload.
// Throws EMQTTAssertion for a QoS outside 0..2, EMQTTTextTooLong for a too-long topic.
TBytes EncodePublish(const std::string& topic, uint16_t messageID, uint8_t qos, const TBytes& payload);

// Reads the variable header and payload of a received PUBLISH in order: topic, identifier, payload. Reads
// in place; the Try... forms answer false for a packet that runs out before a field ends.
class TPublishReader {
 public:
  explicit TPublishReader(std::span<const uint8_t> data) : FData(data) {}
  // Fewer than 3 bytes: an empty topic and nothing consumed. Otherwise the length-prefixed topic decoded from
  // the ANSI code page. Throws EMQTTAssertion when the length points past the end (the packet is discarded).
  std::string ReadTopic();
  // The 2 bytes after the topic; throws EMQTTAssertion when they are missing.
  uint16_t ReadMessageID();
  // Everything not read yet (may be empty).
  TBytes ReadPayload();

  // The topic's bytes as sent (ANSI code page).
  bool TryReadTopicBytes(std::string_view& topic);
  bool TryReadMessageID(uint16_t& id);
  // Where the payload starts in the data.
  size_t Position() const { return FPos; }

 private:
  std::span<const uint8_t> FData;
  size_t FPos = 0;
};

}  // namespace zel::mqtt
