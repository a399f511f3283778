// The development cloud's MQTT side: a local mosquitto (started here or given), the link data handed out
// through "getMqttServer", commands published to "Send_Command_" + serial number on request of the control
// API, and the terminals' last wills read from "equipment_active_publish_v1" to mark them offline.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "tools/devcloud/uCloudModule.h"

struct mosquitto;
struct mosquitto_message;

namespace zel::test {
class TMosquitto;
}

namespace zel::devcloud {

class TMqttLink : public TCloudModule {
 public:
  explicit TMqttLink(TCloudContext& ctx);
  ~TMqttLink() override;
  const char* Name() const override { return "mqtt"; }
  // Adds the control routes, then starts (or reaches) the broker and subscribes to the wills.
  void Mount(httplib::Server& https, httplib::Server& control) override;
  void Status(TJsonValue& out) const override;
  // Forgets wills and published commands and hands out the broker's address again.
  void Reset() override;
  void Stop() override;

  // The key the terminals encipher their will with: 16 lower-case hexadecimal digits, positions 9 to 24 of the
  // MD5 of the will topic.
  static std::string WillKey();

 private:
  void StartBroker();
  void StopBroker();
  void ConnectClient();
  void ApplyLinkAnswer();
  void OnConnect(int rc);
  void OnMessage(const mosquitto_message& msg);
  // Publishes `payload` to the terminal's command topic; the answer for the control API.
  TJsonValue PublishCommand(const std::string& sn, const std::string& payload, int qos);

  TCloudContext& FCtx;
  std::string FHost;   // broker address handed out and used
  int FPort = 0;
  bool FSpawned = false;
  std::string FBrokerDir;
  std::unique_ptr<test::TMosquitto> FBroker;
  mosquitto* FClient = nullptr;

  mutable std::mutex FLock;
  bool FConnected = false;
  TJsonValue FWills = TJsonValue::array();
  TJsonValue FPublished = TJsonValue::array();
};

}  // namespace zel::devcloud
