// The real neighbours behind the session's and the executor's interfaces: the Open API client, the three
// collectors and the MQTT client. Start-up creates one adapter per object, right after the object.
#pragma once
#include <functional>

#include "agent/cloud_api/uHttpOpenApi.h"
#include "agent/commands/uOrderPorts.h"
#include "agent/mqtt/MQTT.h"
#include "agent/session/uSessionPorts.h"
#include "agent/terminal_info/uEquipInfo.h"
#include "agent/terminal_info/uNetworkInfo.h"
#include "agent/terminal_info/uParamInfo.h"

namespace zel {

// THttpOpenApi for the session (reports, MQTT link, will) and the executor (replies, application list).
class TOpenApiAdapter final : public ISessionCloud, public IOrderCloud {
 public:
  explicit TOpenApiAdapter(THttpOpenApi& api) : F(api) {}
  bool KeepLive() override { return F.KeepLive(); }
  bool UpPhyModel(const TParaminfo& p, const TNetWorkinfo& n) override { return F.UpPhyModel(p, n); }
  bool UpAppInfoWithFilter(const TAppInfoArr& a) override { return F.UpAppInfoWithFilter(a); }
  bool UpEquipInfo(const TEquipInfo& e) override { return F.UpEquipInfo(e); }
  bool UpWlanInfoArr(const TWlanInfoArr& w) override { return F.UpWlanInfoArr(w); }
  bool GetMqttInfo(TMqttInfo& i) override { return F.GetMqttInfo(i); }
  std::string WillEncrypt(const std::string& w) override { return F.WillEncrypt(w); }
  bool ReplyMessage(const std::string& sign, int status, const std::string& msg) override {
    return F.ReplyMessage(sign, status, msg);
  }
  bool UpAppInfo(const TAppInfoArr& a, const std::string& type) override { return F.UpAppInfo(a, type); }
  bool GetQiniuTmpToken(TQiniuInfo& i) override { return F.GetQiniuTmpToken(i); }
  bool GetQiniuPermanentToken(TQiniuInfo& i) override { return F.GetQiniuPermanentToken(i); }
  bool UpAiIdentifyFileQiniuUrl(const std::string& url, const std::string& version) override {
    return F.UpAiIdentifyFileQiniuUrl(url, version);
  }
  bool GetUpgradePackMsgFormService(TUpgrdPackInfo& i) override { return F.GetUpgradePackMsgFormService(i); }
  bool GetSourAddr(const std::string& name, TWallpaperInfo& i) override { return F.GetSourAddr(name, i); }

 private:
  THttpOpenApi& F;
};

// The parameter, equipment and network collectors for the session and the executor.
class TTerminalInfoAdapter final : public ISessionInfo, public IAppCollector {
 public:
  TTerminalInfoAdapter(TParamInfoClass& param, TEquipInfoClass& equip, TNetworkInfoClass& net)
      : FParam(param), FEquip(equip), FNet(net) {}
  bool GetParamInfo(TParaminfo& p) override { return FParam.GetParamInfo(p); }
  bool GetAppInfoArr(TAppInfoArr& a) override { return FParam.GetAppInfoArr(a); }
  bool GetNetworkInfo(TNetWorkinfo& n) override { return FNet.GetNetworkInfo(n); }
  bool IsConntInt() override {
    const bool reachable = FNet.IsConntInt();
    if (OnNetworkChecked) OnNetworkChecked(reachable);
    return reachable;
  }
  bool GetEquipInfo(TEquipInfo& e) override { return FEquip.GetEquipInfo(e); }
  bool GetWlanInfoArr(TWlanInfoArr& w) override { return FEquip.GetWlanInfoArr(w); }

  // Told the outcome of every network check (on the checking thread); set before the session starts.
  std::function<void(bool reachable)> OnNetworkChecked;

 private:
  TParamInfoClass& FParam;
  TEquipInfoClass& FEquip;
  TNetworkInfoClass& FNet;
};

// TMQTT for the session: settings, connection, subscription and the three events it handles.
class TMqttAdapter final : public IMqttChannel {
 public:
  explicit TMqttAdapter(mqtt::TMQTT& client) : F(client) {}
  // Detaches the handlers it attached.
  ~TMqttAdapter() override { SetHandlers({}); }
  bool isConnected() override { return F.isConnected(); }
  bool Disconnect() override { return F.Disconnect(); }
  void Connect() override { F.Connect(); }
  void SetParams(const TMqttParams& p) override;
  void SetHandlers(TMqttHandlers h) override;
  int Subscribe(const std::string& topic, int qos) override { return F.Subscribe(topic, qos); }

 private:
  mqtt::TMQTT& F;
};

}  // namespace zel
