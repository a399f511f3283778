// PUBLISH encoding and the readers of received PUBLISH data.
#include "agent/mqtt/MQTTPublish.h"

#include "platform/uCodePage.h"

namespace zel::mqtt {

TBytes EncodePublish(const std::string& topic, uint16_t messageID, uint8_t qos, const TBytes& payload) {
  if (qos > 2) throw EMQTTAssertion("QoS level can only be equal to or between 0 and 2");
  TMQTTBytesMessage msg;
  msg.FixedHeader.SetMessageType(PUBLISH);
  msg.FixedHeader.SetQoSLevel(qos);
  msg.VariableHeader = std::make_unique<TMQTTPublishVarHeader>(topic, messageID, qos);
  msg.payload = payload;
  return msg.ToBytes();
}

bool TPublishReader::TryReadTopicBytes(std::string_view& topic) {
  topic = {};
  if (FData.size() < 3) return true;
  size_t n = (static_cast<size_t>(FData[0]) << 8) | FData[1];
  if (2 + n > FData.size()) return false;
  topic = std::string_view(reinterpret_cast<const char*>(FData.data()) + 2, n);
  FPos = 2 + n;
  return true;
}

bool TPublishReader::TryReadMessageID(uint16_t& id) {
  if (FData.size() - FPos < 2) return false;
  id = static_cast<uint16_t>((FData[FPos] << 8) | FData[FPos + 1]);
  FPos += 2;
  return true;
}

std::string TPublishReader::ReadTopic() {
  std::string_view topic;
  if (!TryReadTopicBytes(topic)) throw EMQTTAssertion("PUBLISH topic length points past the end of the packet");
  return platform::AnsiToUtf8(topic);
}

uint16_t TPublishReader::ReadMessageID() {
  size_t avail = FData.size() - FPos;
  uint16_t v = TMQTTUtilities::MSBLSBToInt(FData.data() + FPos, avail < 2 ? avail : 2);
  FPos += 2;
  return v;
}

TBytes TPublishReader::ReadPayload() {
  TBytes out(FData.begin() + static_cast<std::ptrdiff_t>(FPos), FData.end());
  FPos = FData.size();
  return out;
}

}  // namespace zel::mqtt
