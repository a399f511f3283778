// The cloud session's loops, reachability check, MQTT command channel and post-connect synchronisation.
#include "agent/session/uCloudService.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "agent/base/uSysHelpers.h"
#include "agent/cloud_api/uTrel_JSON.h"
#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"
#include "core/uLogText.h"
#include "core/uText.h"
#include "core/uWaiting.h"
#include "platform/uCodePage.h"
#include "platform/uMainLoop.h"
#include "platform/uOsProcess.h"
#include "platform/uOsSystem.h"

namespace zel {
namespace {

constexpr const char* kWillTopic = "equipment_active_publish_v1";
constexpr const char* kCommandTopicPrefix = "Send_Command_";

int64_t MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

std::string Elapsed(const char* before, int64_t ms) {
  return std::string(before) + "  " + std::to_string(ms) + "  毫秒";
}

}  // namespace

// One handler's way into the session: granted while the session lives; the destructor waits for every pass.
class TCloudServiceClass::TPass {
 public:
  explicit TPass(const std::shared_ptr<TGate>& gate) : FGate(gate) {
    std::lock_guard lk(FGate->M);
    FOk = FGate->Alive;
    if (FOk) ++FGate->InFlight;
  }
  ~TPass() {
    if (!FOk) return;
    std::lock_guard lk(FGate->M);
    if (--FGate->InFlight == 0) FGate->Cv.notify_all();
  }
  TPass(const TPass&) = delete;
  TPass& operator=(const TPass&) = delete;
  explicit operator bool() const { return FOk; }

 private:
  std::shared_ptr<TGate> FGate;
  bool FOk = false;
};

TCloudServiceClass::TCloudServiceClass(TCloudServicePorts ports, TCloudServiceTiming timing)
    : FPorts(ports), FTiming(timing) {}

TCloudServiceClass::~TCloudServiceClass() {
  {
    std::unique_lock lk(FGate->M);
    FGate->Alive = false;
    FGate->Cv.wait(lk, [&] { return FGate->InFlight == 0; });
  }
  FPorts.Mqtt.SetHandlers({});
  // Commands in progress use the objects destroyed after the session: from here no new one starts and the
  // running ones are asked to finish; the executor's destruction waits for them.
  FPorts.Executor.BeginShutdown();
  FIsServiceStart = false;
  FlagsChanged();
  ServiceStop();
  FSyncThreads.Shutdown();
}

void TCloudServiceClass::DoCsEvent(const std::string& text) {
  // The broker's address and user name come from the cloud: a line is bounded, with room for any real one.
  const std::string line = LogCut(text, 16 * kLogHeadBytes);
  TLogClass::WriteLogln(line);
  if (OnCsEvent) OnCsEvent(line);
}

void TCloudServiceClass::FlagsChanged() {
  std::lock_guard lk(FFlagsLock);
  FFlagsCv.notify_all();
}

bool TCloudServiceClass::Pause(TAnonymousThread& t, std::chrono::milliseconds d, const std::function<bool()>& until) {
  std::unique_lock lk(FFlagsLock);
  FFlagsCv.wait_for(lk, t.StopToken(), d, until);
  return !t.isTerminated();
}

// --- Service switch and threads ---------------------------------------------------------------------------

void TCloudServiceClass::SetserviceEnable(bool Value) {
  FIsServiceStart = Value;
  FlagsChanged();
  if (Value) {
    DoCsEvent("服务启动!");
    WorkThreadStart();
  } else {
    FIsConntToInt = false;
    FlagsChanged();
    ServiceStop();
    DoCsEvent("服务关闭!");
  }
}

void TCloudServiceClass::ThreadStart(TSlot& slot, void (TCloudServiceClass::*proc)(TAnonymousThread&),
                                     const char* name) {
  if (slot) return;
  slot = std::make_unique<TAnonymousThread>([this, proc](TAnonymousThread& t) { (this->*proc)(t); }, name);
  slot->Start();
}

void TCloudServiceClass::ThreadStop(TSlot& slot) {
  if (!slot || slot->isTerminated()) return;
  slot->Terminate();
  slot->WaitFor();
  slot.reset();
}

void TCloudServiceClass::WorkThreadStart() {
  ThreadStart(FKeepLiveThread, &TCloudServiceClass::KeepLiveThreadProc, "heartbeat");
  ThreadStart(FChangeInfoThread, &TCloudServiceClass::ChangeInfoThreadProc, "change-info");
  ThreadStart(FMqttLiveThread, &TCloudServiceClass::MqttLiveThreadProc, "mqtt-check");
  ThreadStart(FNetLiveThread, &TCloudServiceClass::NetLiveThreadProc, "network-check");
}

void TCloudServiceClass::WorkThreadStop() {
  ThreadStop(FKeepLiveThread);
  ThreadStop(FChangeInfoThread);
  ThreadStop(FMqttLiveThread);
  ThreadStop(FNetLiveThread);
}

void TCloudServiceClass::ServiceStop() {
  WorkThreadStop();
  if (FPorts.Mqtt.isConnected()) {
    FPorts.Mqtt.Disconnect();
    std::this_thread::sleep_for(FTiming.DisconnectPause);
  }
}

// --- Loops -------------------------------------------------------------------------------------------------

void TCloudServiceClass::NetBoundLoop(TAnonymousThread& t, const std::function<void()>& body, int pauses,
                                      const char* errPrefix, const char* endText) {
  auto online = [this] { return FIsConntToInt.load() && FIsServiceStart.load(); };
  while (!t.isTerminated()) {
    bool ran = false;
    try {
      if (online()) {
        ran = true;
        body();
      } else {
        Pause(t, FTiming.IdlePauses * FTiming.ShortPause, online);
      }
    } catch (const std::exception& e) {
      DoCsEvent(std::string(errPrefix) + e.what());
    } catch (...) {
      DoCsEvent(std::string(errPrefix) + "unknown error");
    }
    // After the body, whether it ended normally or with an error (a round that failed must not be retried
    // at once, over and over): one wait stands for the pauses of one second each. Every change of the two
    // flags and the stop request wake it, so it ends as soon as the network or the service goes away, as the
    // one-second checks would, without waking the thread every second.
    if (ran) Pause(t, pauses * FTiming.Second, [&] { return !online(); });
  }
  DoCsEvent(endText);
}

void TCloudServiceClass::KeepLiveThreadProc(TAnonymousThread& t) {
  NetBoundLoop(t, [this] { SendKeepLive(); }, FTiming.KeepLivePauses, "KeepLiveThreadProc 异常: ",
               "线程终止！心跳包线程终止");
}

void TCloudServiceClass::ChangeInfoThreadProc(TAnonymousThread& t) {
  NetBoundLoop(
      t,
      [this] {
        SendPhyModel();
        SendAppInfo();
        // The two reports' texts and replies are freed; the next round is five minutes away.
        platform::ReleaseFreeMemory();
      },
      FTiming.ChangeInfoPauses, "ChangeInfoThreadProc 异常: ", "线程终止！物模型数据定时上传线程终止");
}

void TCloudServiceClass::MqttLiveThreadProc(TAnonymousThread& t) {
  NetBoundLoop(t, [this] { MqttSerConnectCheck(); }, FTiming.MqttLivePauses, "MqttLiveThreadProc 异常: ",
               "线程终止！Mqtt检查线程终止");
}

void TCloudServiceClass::NetLiveThreadProc(TAnonymousThread& t) {
  auto started = [this] { return FIsServiceStart.load(); };
  while (!t.isTerminated()) {
    bool ran = false;
    try {
      if (started()) {
        ran = true;
        InternetCheck();
      } else {
        Pause(t, FTiming.IdlePauses * FTiming.ShortPause, started);
      }
    } catch (const std::exception& e) {
      DoCsEvent(std::string("NetLiveThreadProc 异常: ") + e.what());
    } catch (...) {
      DoCsEvent("NetLiveThreadProc 异常: unknown error");
    }
    if (ran) Pause(t, FTiming.NetLivePauses * FTiming.Second, [&] { return !started(); });
  }
  DoCsEvent("线程终止！网络检查线程终止");
}

void TCloudServiceClass::InternetCheck() {
  bool reachable = FPorts.Info.IsConntInt();
  if (!FIsConntToInt && reachable) {
    DoCsEvent("网络重新连接!");
    if (FIsServiceStart) {
      auto r = FSyncThreads.Start([this](std::stop_token st) {
        platform::NameThisThread("post-connect");
        SyncAfterConnect(st);
      });
      if (r == TOrderThreads::TStartResult::Full) DoCsEvent("已有联网后同步数据任务正在执行,退出");
    }
  } else if (FIsConntToInt && !reachable) {
    DoCsEvent("网络断开!");
  }
  // Only a change wakes the waiting loops.
  if (FIsConntToInt.exchange(reachable) != reachable) FlagsChanged();
}

// --- Reports -----------------------------------------------------------------------------------------------

void TCloudServiceClass::SendKeepLive() { FPorts.Cloud.KeepLive(); }

void TCloudServiceClass::SendPhyModel() {
  TParaminfo param;
  TNetWorkinfo net;
  FPorts.Info.GetParamInfo(param);
  FPorts.Info.GetNetworkInfo(net);
  FPorts.Cloud.UpPhyModel(param, net);
}

void TCloudServiceClass::SendAppInfo() {
  TAppInfoArr apps;
  FPorts.Info.GetAppInfoArr(apps);
  FPorts.Cloud.UpAppInfoWithFilter(apps);
}

void TCloudServiceClass::SendEquipInfo() {
  TEquipInfo equip;
  FPorts.Info.GetEquipInfo(equip);
  FPorts.Cloud.UpEquipInfo(equip);
  TWlanInfoArr wlan;
  FPorts.Info.GetWlanInfoArr(wlan);
  FPorts.Cloud.UpWlanInfoArr(wlan);
}

// --- Post-connect synchronisation ----------------------------------------------------------------------------

void TCloudServiceClass::SyncAfterConnect(std::stop_token stop) {
  bool expected = false;
  if (!FIsFixedInfoThreadRunning.compare_exchange_strong(expected, true)) {
    DoCsEvent("已有联网后同步数据任务正在执行,退出");
    return;
  }
  auto t0 = std::chrono::steady_clock::now();

  struct TStep {
    std::function<void()> Run;
    const char* DoneText;
  };
  const TStep steps[] = {
      {[this] {
         TOrderMeg state;
         state.IntValue = 2;
         FPorts.Executor.UpAiIdentifyFile(state);
       },
       "检查AI识别库状态完毕!"},
      {[this] { FPorts.Executor.SoftwareUpgrade(false); }, "检查版本更新完毕!"},
      {[this] { FPorts.Executor.GetAndSetDesktopWallpaper(); }, "系统定制数据同步完毕!"},
      {[this] { SendEquipInfo(); }, "线程终止！一次性数据更新完毕!"},
  };
  bool completed = SafeCall("TCloudServiceClass.SyncAfterConnect: ", false, [&] {
    for (const auto& s : steps) {
      if (stop.stop_requested()) return false;
      s.Run();
      DoCsEvent(s.DoneText);
    }
    return true;
  });
  // Cleared also after an error or a stop, so that the next transition can synchronise again.
  FIsFixedInfoThreadRunning = false;
  if (completed) DoCsEvent(Elapsed("联网后同步数据任务耗时", MsSince(t0)));
}

// --- MQTT command channel ----------------------------------------------------------------------------------

std::string TCloudServiceClass::HostOfUrl(const std::string& url) {
  auto p = url.find("://");
  if (p == std::string::npos) return url;
  auto start = p + 3;
  auto next = url.find("://", start);
  return url.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

std::string TCloudServiceClass::WillText(const std::string& sn) {
  TJson will = TJson::object();
  JsonSetStr(will, "deviceId", sn);
  JsonSetStr(will, "type", "offline_status");
  JsonSetStr(will, "data", "1");
  return JsonToText(will);
}

int TCloudServiceClass::PortOfText(const std::string& text) {
  // A port is written without a minus sign: "-1" is no whole number here, not a port out of range.
  if (!text.empty() && text.front() == '-') throw NotAnInteger(text);
  int64_t value = StrToInt64(text);
  if (value > 65535) throw std::invalid_argument("'" + text + "' is not a valid port number");
  return static_cast<int>(value);
}

bool TCloudServiceClass::TlsOfUrl(const std::string& url) {
  auto end = url.find("://");
  if (end == std::string::npos) return false;
  std::string scheme = url.substr(0, end);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "ssl" || scheme == "mqtts" || scheme == "tls";
}

void TCloudServiceClass::SetMqttParams(const TMqttInfo& info) {
  TMqttParams p;
  p.WillTopic = kWillTopic;
  p.WillMsg = FPorts.Cloud.WillEncrypt(WillText(DeviceData.SN));
  p.HostName = HostOfUrl(info.url);
  p.HostPort = PortOfText(info.port);
  p.Tls = TlsOfUrl(info.url);
  p.Username = info.username;
  p.Password = info.password;
  p.ClientID = "MQTT_" + NewGuidText();
  FPorts.Mqtt.SetParams(p);

  // Handlers reach the session only through the gate, so that an event arriving while the session is being
  // destroyed finds nothing to call.
  auto gate = FGate;
  platform::TMainLoop& loop = FPorts.Loop;
  TMqttHandlers h;
  h.OnConnect = [gate, self = this, &loop](const std::string& ip, int port, bool connected) {
    {
      TPass pass(gate);
      if (!pass || !self->GotConnect(ip, port, connected)) return;
    }
    // The subscription waits for the main loop without holding a pass: a session destroyed on the main loop
    // must never wait for this thread while this thread waits for the main loop.
    loop.Invoke([gate, self] {
      TPass pass(gate);
      if (pass) self->SubscribeCommands();
    });
  };
  h.OnConnAck = [gate, self = this](int code) {
    TPass pass(gate);
    if (pass) self->GotConnAck(code);
  };
  h.OnPublishBytes = [gate, self = this](const std::string&, int, const std::string& payload, int) {
    TPass pass(gate);
    if (pass) self->GotPubBytes(payload);
  };
  FPorts.Mqtt.SetHandlers(std::move(h));

  // Built whole: the host and the user name come from the cloud and may be of any length.
  DoCsEvent("Mqtt连接信息：url: " + p.HostName + " port: " + std::to_string(p.HostPort) + " username: " + p.Username);
  // The host text keeps no scheme, so the transport gets a line of its own.
  DoCsEvent(p.Tls ? "Mqtt传输方式：TLS（校验服务器证书与主机名）" : "Mqtt传输方式：TCP（不加密）");
}

bool TCloudServiceClass::ConnectToMqtt() { return ConnectToMqtt({}); }

bool TCloudServiceClass::ConnectToMqtt(std::stop_token stop) {
  if (FPorts.Mqtt.isConnected()) return true;
  DoCsEvent("Mqtt重新连接！");
  auto t0 = std::chrono::steady_clock::now();
  TMqttInfo info;
  if (FPorts.Cloud.GetMqttInfo(info)) {
    FPorts.Mqtt.Disconnect();
    if (!SleepFor(FTiming.MqttReconnectPause, stop)) return false;
    SetMqttParams(info);
    FPorts.Mqtt.Connect();
  } else {
    DoCsEvent("获取Mqtt链接信息失败!");
  }
  DoCsEvent(Elapsed("Mqtt重连耗时", MsSince(t0)));
  return false;
}

void TCloudServiceClass::MqttSerConnectCheck() {
  ConnectToMqtt(FMqttLiveThread ? FMqttLiveThread->StopToken() : std::stop_token{});
}

bool TCloudServiceClass::GotConnect(const std::string& IP, int Port, bool isConnected) {
  if (!isConnected) {
    DoCsEvent("Mqtt->连接失败！");
    return false;
  }
  DoCsEvent("Mqtt->连接成功，连接到：" + IP + " 端口： " + std::to_string(Port));
  return true;
}

void TCloudServiceClass::SubscribeCommands() {
  const std::string topic = kCommandTopicPrefix + DeviceData.SN;
  if (FPorts.Mqtt.Subscribe(topic, 0) == -1)
    DoCsEvent("Mqtt->订阅失败, Subscribe: QOS must is [0,2],current qos is or topic is empty string and includ $ char. ");
  else
    DoCsEvent("Mqtt->订阅成功, Subscribe: " + topic + " Success");
}

void TCloudServiceClass::GotConnAck(int ReturnCode) {
  if (ReturnCode != 0)
    DoCsEvent("Mqtt->连接确认失败，请检查账号密码，Connection Acknowledged（连接返回值）= " + std::to_string(ReturnCode));
  else
    DoCsEvent("Mqtt->连接确认成功，账号密码正确!");
}

void TCloudServiceClass::GotPubBytes(const std::string& payload) {
  // Every message on the connection is a command, whatever its topic; it runs on a command thread.
  std::string text = platform::AnsiToUtf8(payload);
  // No command can be read from bytes that are no text (the JSON reader refuses them): say so, rather than
  // let the command vanish.
  if (!IsValidUtf8(text)) {
    DoCsEvent("Mqtt->指令不是UTF-8文本，已丢弃：" + LogCut(text));
    return;
  }
  FPorts.Executor.StartOrder(std::move(text));
}

}  // namespace zel
