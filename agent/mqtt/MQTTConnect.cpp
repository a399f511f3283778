// CONNECT assembly from the client's settings.
#include "agent/mqtt/MQTTConnect.h"

#include "core/uUtf16.h"

namespace zel::mqtt {

TBytes EncodeConnect(const TMQTTConnectRequest& request) {
  TMQTTMessage msg(0x10);
  auto vh = std::make_unique<TMQTTConnectVarHeader>();
  auto pl = std::make_unique<TMQTTPayload>();
  vh->FKeepAlive = request.KeepAlive;
  vh->SetCleanSession(true);
  pl->Contents.emplace_back(request.ClientID);

  bool will = !request.WillTopic.empty() || !request.WillMsg.empty();
  vh->SetWillFlag(will);
  vh->SetQoSLevel(will ? 1 : 0);
  vh->SetRetain(false);
  if (will) {
    pl->Contents.emplace_back(request.WillTopic);
    pl->Contents.emplace_back(request.WillMsg);
  }

  // A one-character credential is taken as none; the two flags always travel together.
  bool credentials = Utf16Length(request.Username) >= 2 && Utf16Length(request.Password) >= 2;
  vh->SetUserNameFlag(credentials);
  vh->SetPasswordFlag(credentials);
  if (credentials) {
    pl->Contents.emplace_back(request.Username);
    pl->Contents.emplace_back(request.Password);
  }
  msg.VariableHeader = std::move(vh);
  msg.payload = std::move(pl);
  return msg.ToBytes();
}

}  // namespace zel::mqtt
