// SUBSCRIBE and UNSUBSCRIBE.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

// Topic filter -> requested QoS, kept in the order the caller gave them.
using TTopicDictionary = std::vector<std::pair<std::string, int>>;
using TTopicList = std::vector<std::string>;

// 82, id, then each filter length-prefixed followed by its QoS byte. Throws on a too-long filter or a QoS
// that is not one byte.
TBytes EncodeSubscribe(uint16_t messageID, const TTopicDictionary& topics);
// A2, id, then each filter length-prefixed.
TBytes EncodeUnsubscribe(uint16_t messageID, const TTopicList& topics);

}  // namespace zel::mqtt
