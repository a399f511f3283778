// Binding of the MQTT client's settings and events to the session's channel interface.
#include "agent/session/uSessionAdapters.h"

namespace zel {

void TMqttAdapter::SetParams(const TMqttParams& p) {
  F.SetWillTopic(p.WillTopic);
  F.SetWillMsg(p.WillMsg);
  F.SetHostName(p.HostName);
  F.SetHostPort(p.HostPort);
  F.SetTls(p.Tls);
  F.SetUsername(p.Username);
  F.SetPassword(p.Password);
  F.SetClientID(p.ClientID);
}

void TMqttAdapter::SetHandlers(TMqttHandlers h) {
  if (h.OnConnect)
    F.OnConnect = [fn = std::move(h.OnConnect)](mqtt::TMQTT&, const std::string& ip, int port, bool connected) {
      fn(ip, port, connected);
    };
  else
    F.OnConnect = nullptr;
  if (h.OnConnAck)
    F.OnConnAck = [fn = std::move(h.OnConnAck)](mqtt::TMQTT&, int code) { fn(code); };
  else
    F.OnConnAck = nullptr;
  if (h.OnPublishBytes)
    F.OnPublishBytes = [fn = std::move(h.OnPublishBytes)](mqtt::TMQTT&, const std::string& topic, int id,
                                                           const mqtt::TBytes& payload, int qos) {
      fn(topic, id, std::string(payload.begin(), payload.end()), qos);
    };
  else
    F.OnPublishBytes = nullptr;
}

}  // namespace zel
