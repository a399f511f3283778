// What the cloud session needs from its neighbours, as small interfaces: the Open API reports and queries, the
// terminal information collectors and the MQTT client. Start-up binds the real objects (uSessionAdapters.h);
// tests give stand-ins.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "agent/cloud_api/uQueryRecords.h"
#include "agent/terminal_info/uInfoRecords.h"

namespace zel {

// The Open API client as the session uses it. Called from the loop threads and the post-connect task at once.
class ISessionCloud {
 public:
  virtual ~ISessionCloud() = default;
  virtual bool KeepLive() = 0;
  virtual bool UpPhyModel(const TParaminfo& AParamInfo, const TNetWorkinfo& ANetworkInfo) = 0;
  virtual bool UpAppInfoWithFilter(const TAppInfoArr& AAppInfoArr) = 0;
  virtual bool UpEquipInfo(const TEquipInfo& AEquipInfo) = 0;
  virtual bool UpWlanInfoArr(const TWlanInfoArr& AWlanInfoArr) = 0;
  virtual bool GetMqttInfo(TMqttInfo& AMqttInfo) = 0;
  virtual std::string WillEncrypt(const std::string& AsWill) = 0;
};

// The parameter, equipment and network collectors as the session uses them.
class ISessionInfo {
 public:
  virtual ~ISessionInfo() = default;
  virtual bool GetParamInfo(TParaminfo& AParamInfo) = 0;
  virtual bool GetAppInfoArr(TAppInfoArr& AAppInfoArr) = 0;
  virtual bool GetNetworkInfo(TNetWorkinfo& ANetworkInfo) = 0;
  // May block for many seconds; answers false at once after the agent's shutdown began.
  virtual bool IsConntInt() = 0;
  virtual bool GetEquipInfo(TEquipInfo& AEquipInfo) = 0;
  virtual bool GetWlanInfoArr(TWlanInfoArr& AWlanInfoArr) = 0;
};

// The settings of one connection attempt.
struct TMqttParams {
  std::string WillTopic;
  std::string WillMsg;
  std::string HostName;
  int HostPort = 0;
  bool Tls = false;  // TLS with certificate and host name verified; false: plain TCP
  std::string Username;
  std::string Password;
  std::string ClientID;
};

// The client's events as the session handles them. `OnConnect` runs on a network thread of the client;
// `OnConnAck` and `OnPublishBytes` on the main loop.
struct TMqttHandlers {
  std::function<void(const std::string& IP, int Port, bool isConnected)> OnConnect;
  std::function<void(int ReturnCode)> OnConnAck;
  std::function<void(const std::string& topic, int PackageId, const std::string& payload, int QOS)> OnPublishBytes;
};

// The MQTT client as the session uses it.
class IMqttChannel {
 public:
  virtual ~IMqttChannel() = default;
  virtual bool isConnected() = 0;
  virtual bool Disconnect() = 0;
  virtual void Connect() = 0;
  virtual void SetParams(const TMqttParams& params) = 0;
  // Replaces the three handlers; empty functions detach them. Thread-safe.
  virtual void SetHandlers(TMqttHandlers handlers) = 0;
  // -1 when refused; otherwise the packet identifier. Called on the main loop.
  virtual int Subscribe(const std::string& topic, int RequestQoS) = 0;
};

}  // namespace zel
