// Stand-ins for the session's neighbours: an Open API that counts reports, collectors with a switchable
// reachability, and an MQTT client that records what it was told and lets the test fire its events.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "agent/session/uSessionPorts.h"

namespace zel::test {

class TFakeSessionCloud : public ISessionCloud {
 public:
  bool KeepLive() override { return ++KeepLives, true; }
  bool UpPhyModel(const TParaminfo&, const TNetWorkinfo&) override {
    ++PhyModels;
    if (PhyModelError) throw std::runtime_error("boom");
    return true;
  }
  bool UpAppInfoWithFilter(const TAppInfoArr&) override { return ++AppReports, true; }
  bool UpEquipInfo(const TEquipInfo&) override {
    ++EquipReports;
    std::unique_lock lk(FHoldLock);
    FHoldCv.wait(lk, [&] { return !HoldEquip; });
    return true;
  }
  bool UpWlanInfoArr(const TWlanInfoArr&) override { return ++WlanReports, true; }
  bool GetMqttInfo(TMqttInfo& info) override {
    ++MqttInfoQueries;
    std::lock_guard lk(FInfoLock);
    info = MqttInfo;
    return MqttInfoAnswer;
  }
  std::string WillEncrypt(const std::string& will) override { return "enc(" + will + ")"; }

  void SetMqttInfo(TMqttInfo info, bool answer) {
    std::lock_guard lk(FInfoLock);
    MqttInfo = std::move(info);
    MqttInfoAnswer = answer;
  }
  void Hold(bool on) {
    std::lock_guard lk(FHoldLock);
    HoldEquip = on;
    FHoldCv.notify_all();
  }

  std::atomic<int> KeepLives{0}, PhyModels{0}, AppReports{0}, EquipReports{0}, WlanReports{0}, MqttInfoQueries{0};
  std::atomic<bool> PhyModelError{false};

 private:
  std::mutex FInfoLock;
  TMqttInfo MqttInfo{"tcp://127.0.0.1:1883", "1883", "user", "secret-pass"};
  bool MqttInfoAnswer = true;
  std::mutex FHoldLock;
  std::condition_variable FHoldCv;
  bool HoldEquip = false;
};

class TFakeInfo : public ISessionInfo {
 public:
  bool GetParamInfo(TParaminfo&) override { return true; }
  bool GetAppInfoArr(TAppInfoArr&) override { return true; }
  bool GetNetworkInfo(TNetWorkinfo&) override { return true; }
  bool IsConntInt() override { return ++Checks, Reachable.load(); }
  bool GetEquipInfo(TEquipInfo&) override { return true; }
  bool GetWlanInfoArr(TWlanInfoArr&) override { return true; }
  std::atomic<bool> Reachable{false};
  std::atomic<int> Checks{0};
};

class TFakeMqtt : public IMqttChannel {
 public:
  bool isConnected() override { return Connected.load(); }
  bool Disconnect() override {
    ++Disconnects;
    return Connected.exchange(false);
  }
  void Connect() override {
    std::lock_guard lk(FLock);
    Attempts.push_back(FParams);
  }
  void SetParams(const TMqttParams& p) override {
    std::lock_guard lk(FLock);
    FParams = p;
  }
  void SetHandlers(TMqttHandlers h) override {
    std::lock_guard lk(FLock);
    Handlers = std::move(h);
  }
  int Subscribe(const std::string& topic, int qos) override {
    std::lock_guard lk(FLock);
    Subscriptions.push_back(topic + "@" + std::to_string(qos));
    SubscribeThread = std::this_thread::get_id();
    return SubscribeAnswer;
  }
  TMqttHandlers CopyHandlers() {
    std::lock_guard lk(FLock);
    return Handlers;
  }
  std::vector<TMqttParams> CopyAttempts() {
    std::lock_guard lk(FLock);
    return Attempts;
  }

  std::atomic<bool> Connected{false};
  std::atomic<int> Disconnects{0};
  int SubscribeAnswer = 1;
  std::vector<std::string> Subscriptions;
  std::thread::id SubscribeThread;

 private:
  std::mutex FLock;
  TMqttParams FParams;
  TMqttHandlers Handlers;
  std::vector<TMqttParams> Attempts;
};

}  // namespace zel::test
