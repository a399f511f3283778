// CONNECT: the first packet of every connection, with the optional will and credentials.
#pragma once
#include <cstdint>
#include <string>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

struct TMQTTConnectRequest {
  std::string ClientID;
  uint16_t KeepAlive = 10;  // seconds
  std::string WillTopic;
  std::string WillMsg;
  std::string Username;
  std::string Password;
};

// The CONNECT packet (first byte 10, protocol level 4, clean session). The will goes in when its topic or its
// message is not empty (will QoS 1, not retained); the credentials go in only when the user name and the
// password each have at least 2 characters. Throws when a text is too long.
TBytes EncodeConnect(const TMQTTConnectRequest& request);

}  // namespace zel::mqtt
