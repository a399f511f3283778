// Subscription packets.
#include "agent/mqtt/MQTTSubscribe.h"

namespace zel::mqtt {

TBytes EncodeSubscribe(uint16_t messageID, const TTopicDictionary& topics) {
  TMQTTMessage msg(0x82);
  msg.VariableHeader = std::make_unique<TMQTTSubscribeVarHeader>(messageID);
  msg.payload = std::make_unique<TMQTTPayload>();
  msg.payload->ContainsIntLiterals = true;
  for (const auto& [filter, qos] : topics) {
    msg.payload->Contents.emplace_back(filter);
    msg.payload->Contents.emplace_back(qos);
  }
  return msg.ToBytes();
}

TBytes EncodeUnsubscribe(uint16_t messageID, const TTopicList& topics) {
  TMQTTMessage msg(0xA2);
  msg.VariableHeader = std::make_unique<TMQTTUnsubscribeVarHeader>(messageID);
  msg.payload = std::make_unique<TMQTTPayload>();
  for (const auto& filter : topics) msg.payload->Contents.emplace_back(filter);
  return msg.ToBytes();
}

}  // namespace zel::mqtt
