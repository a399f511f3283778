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

std::string TPublishReader::ReadTopic() {
  if (FData.size() < 3) return {};
  size_t n = (static_cast<size_t>(FData[0]) << 8) | FData[1];
  if (2 + n > FData.size()) throw EMQTTAssertion("PUBLISH topic length points past the end of the packet");
  std::string ansi(FData.begin() + 2, FData.begin() + 2 + static_cast<std::ptrdiff_t>(n));
  FPos = 2 + n;
  return platform::AnsiToUtf8(ansi);
}

uint16_t TPublishReader::ReadMessageID() {
  size_t avail = FData.size() - FPos;
  TBytes id(FData.begin() + static_cast<std::ptrdiff_t>(FPos),
            FData.begin() + static_cast<std::ptrdiff_t>(FPos + (avail < 2 ? avail : 2)));
  uint16_t v = TMQTTUtilities::MSBLSBToInt(id);
  FPos += 2;
  return v;
}

TBytes TPublishReader::ReadPayload() {
  TBytes out(FData.begin() + static_cast<std::ptrdiff_t>(FPos), FData.end());
  FPos = FData.size();
  return out;
}

}  // namespace zel::mqtt
