// TMQTT: connection life cycle, sending with the pending list, the receive path through two FIFOs paced by
// workers that run framing and parsing on the main loop, the cache folder and the keep-alive.
#include "agent/mqtt/MQTT.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include "agent/mqtt/MQTTAcks.h"
#include "agent/mqtt/MQTTConnect.h"
#include "agent/mqtt/MQTTIncoming.h"
#include "agent/mqtt/MQTTPublish.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"
#include "platform/uCodePage.h"
#include "platform/uOsSystem.h"

namespace zel::mqtt {
namespace {

// Received chunks held between the socket and the framing step, beyond which reading pauses.
constexpr int64_t kMaxBufferedBytes = 16 * 1024 * 1024;
constexpr uint64_t kResendAfterSeconds = 5;
constexpr size_t kMaxCacheFiles = 500;
constexpr auto kSessionPause = std::chrono::milliseconds(100);
// After a packet of this size the allocator's freed memory goes back to the system.
constexpr size_t kLargePacketBytes = 256 * 1024;

std::string RandomClientID() {
  std::mt19937 gen(std::random_device{}());
  std::uniform_int_distribution<int> dist(1, 1000);
  return "TMQTT" + std::to_string(dist(gen));
}

}  // namespace

void TTurnSignal::Notify() {
  bool wake;
  {
    std::lock_guard lk(FLock);
    FPending = true;
    wake = FWaiting && !FInTurn;
  }
  if (wake) FCv.notify_one();
}

bool TTurnSignal::WaitForTurn(std::stop_token stop) {
  std::unique_lock lk(FLock);
  FWaiting = true;
  bool ready = FCv.wait(lk, stop, [this] { return FPending && !FInTurn; });
  FWaiting = false;
  if (!ready) return false;
  FPending = false;
  FInTurn = true;
  return true;
}

void TTurnSignal::TurnDone() {
  bool wake;
  {
    std::lock_guard lk(FLock);
    FInTurn = false;
    wake = FWaiting && FPending;
  }
  if (wake) FCv.notify_one();
}

TMQTT::TMQTT(platform::TMainLoop& loop, std::string cacheFolder, std::string caFile)
    : FLoop(loop), FClientID(RandomClientID()), FNow(LocalTimeAsUtcSeconds), FCache(std::move(cacheFolder)) {
  TMQTTSocket::THandlers h;
  h.OnConnected = [this](const TConnectionPtr& c) { SocketConnected(c); };
  h.OnDisconnected = [this](const TConnectionPtr& c) { SocketDisconnected(c); };
  h.OnReceived = [this](const TConnectionPtr& c, const uint8_t* d, size_t n) { SocketReceived(c, d, n); };
  h.CanReceive = [this] { return SocketCanReceive(); };
  FSocket = std::make_unique<TMQTTSocket>(std::move(caFile), std::move(h));
}

TMQTT::TMQTT(platform::TMainLoop& loop, std::string cacheFolder, const TAgentSettings& settings)
    : TMQTT(loop, std::move(cacheFolder), settings.CaFile) {
  SetMaxPacketBytes(settings.MqttMaxPacketBytes);
}

namespace {
// The keep-alive goes to the broker in 16 bits; a longer setting is sent, and kept, as 65535 s.
uint32_t SentKeepAlive(uint32_t keepAlive) { return std::min<uint32_t>(keepAlive, 65535); }
}  // namespace

TMQTT::~TMQTT() {
  // A turn in progress stops after its current packet instead of working through its whole batch.
  FClosing = true;
  {
    // From here no timer, turn or log line posted to the main loop touches this client.
    std::lock_guard lk(FGate->M);
    FGate->Alive = false;
  }
  // The connection closes, and every socket callback already queued (a connection that has just opened, a
  // CONNECT just written) runs now, while the socket is still there; seeing FClosing they start nothing new.
  // Only then do the timer and the session passes stop, so none is started behind their backs.
  FSocket->CloseAllAndDrain();
  StopKeepAliveTimer();
  {
    std::lock_guard lk(FSessionThreadsLock);
    for (auto& t : FSessionThreads) t.Thread->Terminate();
    for (auto& t : FSessionThreads) t.Thread->WaitFor();
    FSessionThreads.clear();
  }
  FSocket.reset();
  StopWorkers();
  FRevQueue.Clear();
  FQueue.Clear();
}

// ---- settings -------------------------------------------------------------------------------------------

#define ZEL_MQTT_PROPERTY(Type, Name, Field)              \
  Type TMQTT::Name() const {                              \
    std::lock_guard lk(FSettingsLock);                    \
    return Field;                                         \
  }                                                       \
  void TMQTT::Set##Name(const Type& v) {                  \
    std::lock_guard lk(FSettingsLock);                    \
    Field = v;                                            \
  }
ZEL_MQTT_PROPERTY(std::string, ClientID, FClientID)
ZEL_MQTT_PROPERTY(std::string, HostName, FHostname)
ZEL_MQTT_PROPERTY(std::string, Username, FUsername)
ZEL_MQTT_PROPERTY(std::string, Password, FPassword)
ZEL_MQTT_PROPERTY(std::string, WillTopic, FWillTopic)
ZEL_MQTT_PROPERTY(std::string, WillMsg, FWillMsg)
#undef ZEL_MQTT_PROPERTY

int TMQTT::HostPort() const {
  std::lock_guard lk(FSettingsLock);
  return FPort;
}
void TMQTT::SetHostPort(int v) {
  std::lock_guard lk(FSettingsLock);
  FPort = v;
}
bool TMQTT::Tls() const {
  std::lock_guard lk(FSettingsLock);
  return FTls;
}
void TMQTT::SetTls(bool v) {
  std::lock_guard lk(FSettingsLock);
  FTls = v;
}
uint32_t TMQTT::KeepAlive() const {
  std::lock_guard lk(FSettingsLock);
  return FKeepAlive;
}
void TMQTT::SetKeepAlive(uint32_t seconds) {
  std::lock_guard lk(FSettingsLock);
  FKeepAlive = seconds;
}

void TMQTT::SetClock(std::function<uint64_t()> now) {
  std::lock_guard lk(FSessionLock);
  FNow = std::move(now);
}

// ---- logging and main-loop work -------------------------------------------------------------------------

void TMQTT::Log(const std::string& text) {
  TLogClass::WriteLogln("Mqtt-> " + text);
  OnMqttLog("Mqtt-> " + text + "\r");
}

void TMQTT::PostGuarded(std::function<void()> fn) {
  FLoop.Post([gate = FGate, fn = std::move(fn)] {
    std::lock_guard lk(gate->M);
    if (gate->Alive) fn();
  });
}

void TMQTT::PostLog(const std::string& text) {
  PostGuarded([this, text] { Log(text); });
}

// ---- connection life cycle ------------------------------------------------------------------------------

void TMQTT::Connect() {
  SafeRun("TMQTT.Connect: ", [&] {
    FisConnected = false;
    std::string host;
    int port;
    uint32_t keepAlive;
    bool tls;
    {
      std::lock_guard lk(FSettingsLock);
      host = FHostname;
      port = FPort;
      keepAlive = FKeepAlive;
      tls = FTls;
    }
    // The socket keeps one connection: a CONNECT must never go out on an older one.
    FSocket->DisconnectAll();
    FSocket->SetWatchLimit(std::chrono::milliseconds(static_cast<int64_t>(SentKeepAlive(keepAlive)) * 1500));
    if (port < 0 || port > 65535) {
      ConnectCallback(nullptr, false);
      return;
    }
    TBrokerAddress addr = ParseBrokerAddress(host);
    FSocket->Connect(addr.Host, static_cast<uint16_t>(port), addr.Tls || tls,
                     [this](const TConnectionPtr& c, bool ok, const std::string& why) { ConnectCallback(c, ok, why); });
  });
}

bool TMQTT::Disconnect() {
  if (!FisConnected) return false;
  FSocket->DisconnectAll();
  return true;
}

void TMQTT::SocketConnected(const TConnectionPtr&) { FisConnected = true; }

void TMQTT::ConnectCallback(const TConnectionPtr& conn, bool ASuccess, const std::string& why) {
  SafeRun("TMQTT.ConnectCallback: ", [&] {
    if (FClosing) return;  // the client is going away: no CONNECT
    if (!ASuccess) {
      if (!why.empty()) Log("TLS连接失败，未发送CONNECT：" + why);
      Log("Socket连接失败 ASuccess=0，请检查地址端口。");
      return;
    }
    Log("Socket连接成功 ASuccess=-1");
    TMQTTConnectRequest req;
    {
      std::lock_guard lk(FSettingsLock);
      req.ClientID = FClientID;
      req.KeepAlive = static_cast<uint16_t>(SentKeepAlive(FKeepAlive));
      req.WillTopic = FWillTopic;
      req.WillMsg = FWillMsg;
      req.Username = FUsername;
      req.Password = FPassword;
    }
    TBytes bytes;
    try {
      bytes = EncodeConnect(req);
    } catch (...) {
      // Without a CONNECT the broker would only hang up later; do it now.
      FSocket->DisconnectAll();
      throw;
    }
    TConnectionPtr first = FSocket->FirstConnection();
    if (!first) return;
    (void)conn;
    FSocket->Send(first, std::move(bytes), [this](bool ok) { SendByteCallback(ok); });
  });
}

void TMQTT::SendByteCallback(bool ASuccess) {
  SafeRun("TMQTT.SendByteCallback: ", [&] {
    if (!ASuccess || FClosing) return;
    Log("通讯正常，拉起会话、心跳和监听线程");
    StartWorkers();
    StartKeepAliveTimer();
    StartSessionProcess();
    std::string host;
    int port;
    {
      std::lock_guard lk(FSettingsLock);
      host = FHostname;
      port = FPort;
    }
    OnConnect(*this, host, port, FisConnected.load());
  });
}

void TMQTT::SocketDisconnected(const TConnectionPtr& conn) {
  SafeRun("TMQTT.SocketDisconnected: ", [&] {
    std::string reason = conn ? conn->CloseReason() : std::string();
    if (reason == "keepalive")
      Log("心跳超时，未收到服务器应答，关闭连接");
    else if (reason == "send")
      Log("发送超时，服务器未接收数据，关闭连接");
    // What arrived before the close (a broker's refusing CONNACK comes right before it) is handled on the
    // main loop before the end is announced; the workers that would have handled it stop now. This thread
    // may wait for the main loop (the main loop never waits for it), unless the client is going away.
    if (!FClosing)
      FLoop.Invoke([this, gate = FGate] {
        std::lock_guard lk(gate->M);
        if (!gate->Alive) return;
        while (!FClosing && ProcessComeMsg()) {
        }
        while (!FClosing && ProcessRevMsg()) {
        }
      });
    ReleaseResources();
    FisConnected = false;
    Log("断开连接 FisConnected = 0");
  });
}

void TMQTT::ReleaseResources() {
  if (!FisConnected) return;
  StopKeepAliveTimer();
  StopWorkers();
}

// ---- keep-alive -----------------------------------------------------------------------------------------

void TMQTT::StartKeepAliveTimer() {
  if (FClosing) return;
  // The pings follow what the broker was told, not a longer setting it never saw.
  uint32_t keepAlive = SentKeepAlive(KeepAlive());
  std::lock_guard lk(FTimerLock);
  if (FKeepAliveTimer) FLoop.CancelTimer(FKeepAliveTimer);
  FKeepAliveTimer = 0;
  // A keep-alive of 0 switches the mechanism off (MQTT 3.1.1, 3.1.2.10).
  if (keepAlive == 0) return;
  auto interval = std::chrono::milliseconds(std::lround(keepAlive * 0.8 * 1000));
  FKeepAliveTimer = FLoop.AddTimer(interval, interval, [gate = FGate, this] {
    std::lock_guard g(gate->M);
    if (gate->Alive) KeepAliveTick();
  });
}

void TMQTT::StopKeepAliveTimer() {
  std::lock_guard lk(FTimerLock);
  if (FKeepAliveTimer) FLoop.CancelTimer(FKeepAliveTimer);
  FKeepAliveTimer = 0;
}

void TMQTT::KeepAliveTick() {
  SafeRun("TMQTT.KeepAliveTick: ", [&] {
    if (!FisConnected) return;
    PingReq();
    OnPingReq(*this);
  });
}

bool TMQTT::PingReq() {
  return SafeCall("TMQTT.PingReq: ", false, [&] {
    if (!FisConnected) return false;
    TConnectionPtr conn = FSocket->FirstConnection();
    if (!conn) return false;
    // Noted before the bytes are queued, so that an answer can never arrive before the note.
    FSocket->NotePingSent(conn);
    return WriteData(EncodePingReq());
  });
}

// ---- sending --------------------------------------------------------------------------------------------

int TMQTT::NextMessageID() {
  std::lock_guard lk(FMessageIDLock);
  if (FMessageID == 65535) FMessageID = 1;
  return FMessageID++;
}

bool TMQTT::WriteData(const TBytes& bytes) {
  if (!FisConnected) return false;
  TConnectionPtr conn = FSocket->FirstConnection();
  if (!conn) return false;
  return FSocket->SendAndWait(conn, bytes);
}

void TMQTT::AddPending(uint16_t id, const TBytes& packet) {
  auto e = std::make_shared<TMQTTBytes>();
  e->MessageID = id;
  e->PushCount = 0;
  e->Bytes = packet;
  std::lock_guard lk(FSessionLock);
  e->TimeOut = FNow();
  FSessionList.push_back(std::move(e));
}

void TMQTT::RemovePending(uint16_t id) {
  std::lock_guard lk(FSessionLock);
  FSessionList.erase(std::remove_if(FSessionList.begin(), FSessionList.end(),
                                    [id](const PMQTTBytes& e) { return e->MessageID == id; }),
                     FSessionList.end());
}

std::vector<TMQTTBytes> TMQTT::PendingSnapshot() const {
  std::lock_guard lk(FSessionLock);
  std::vector<TMQTTBytes> out;
  for (const auto& e : FSessionList) out.push_back(*e);
  return out;
}

bool TMQTT::Publish(const std::string& topic, const std::string& sPayload, int QOS) {
  std::string ansi = platform::Utf8ToAnsi(sPayload);
  return Publish(topic, TBytes(ansi.begin(), ansi.end()), QOS);
}

bool TMQTT::Publish(const std::string& topic, const TBytes& sPayload, int QOS) {
  if (QOS < 0 || QOS > 2) throw EInvalidOperation("QoS level can only be equal to or between 0 and 3.");
  return SafeCall("TMQTT.Publish: ", false, [&] {
    if (!FisConnected) return false;
    uint16_t id = QOS > 0 ? static_cast<uint16_t>(NextMessageID()) : 0;
    TBytes packet = EncodePublish(topic, id, static_cast<uint8_t>(QOS), sPayload);
    if (QOS > 0) AddPending(id, packet);
    bool ok = WriteData(packet);
    OnPublishSend(*this, topic, static_cast<int>(id),
                  platform::AnsiToUtf8(std::string(sPayload.begin(), sPayload.end())), QOS);
    return ok;
  });
}

int TMQTT::Subscribe(const std::string& topic, int RequestQoS) {
  if (topic.empty() || topic.find('$') != std::string::npos || !TMQTTUtilities::ValidateQos(RequestQoS)) return -1;
  return Subscribe(TTopicDictionary{{topic, RequestQoS}});
}

int TMQTT::Subscribe(const TTopicDictionary& Topics) {
  return SafeCall("TMQTT.Subscribe: ", -1, [&] {
    if (!FisConnected) return -1;
    uint16_t id = static_cast<uint16_t>(NextMessageID());
    TBytes packet = EncodeSubscribe(id, Topics);
    AddPending(id, packet);
    WriteData(packet);
    OnSubSend(*this, static_cast<int>(id), Topics);
    return static_cast<int>(id);
  });
}

int TMQTT::Unsubscribe(const std::string& topic) { return Unsubscribe(TTopicList{topic}); }

int TMQTT::Unsubscribe(const TTopicList& Topics) {
  return SafeCall("TMQTT.Unsubscribe: ", -1, [&] {
    if (!FisConnected) return -1;
    uint16_t id = static_cast<uint16_t>(NextMessageID());
    TBytes packet = EncodeUnsubscribe(id, Topics);
    AddPending(id, packet);
    bool ok = WriteData(packet);
    OnUnSubSend(*this, static_cast<int>(id), Topics);
    return ok ? static_cast<int>(id) : -1;
  });
}

// ---- receive path ---------------------------------------------------------------------------------------

void TMQTT::SocketReceived(const TConnectionPtr& conn, const uint8_t* data, size_t len) {
  if (len == 0) return;
  // Room is checked before each read (SocketCanReceive), so this push never waits.
  QueueReceived(conn ? conn->Id() : 0, data, len);
  FComeSignal.Notify();
}

void TMQTT::QueueReceived(uint64_t connection, const uint8_t* data, size_t len) {
  auto msg = std::make_unique<TRevMsg>();
  msg->Bytes.assign(data, data + len);
  msg->Len = static_cast<int>(len);
  msg->Connection = connection;
  FRevBytes += static_cast<int64_t>(len);
  FRevQueue.Push(std::move(msg));
}

void TMQTT::ReceiveScripted(uint64_t connection, const uint8_t* data, size_t len) {
  if (len == 0 || FisConnected) return;
  QueueReceived(connection, data, len);
  while (ProcessComeMsg()) {
  }
  while (ProcessRevMsg()) {
  }
}

bool TMQTT::SocketCanReceive() {
  return FRevQueue.UsedCount() < FRevQueue.Size() - 1 && FRevBytes.load() < kMaxBufferedBytes;
}

void TMQTT::StartWorkers() {
  std::lock_guard lk(FWorkerLock);
  if (!FProcessThread) {
    FProcessThread = std::make_unique<TAnonymousThread>(
        [this](TAnonymousThread& t) {
          PaceLoop(t, FComeSignal, &TMQTT::ComeTurn, "线程终止！TProcessComeMsgThread 线程终止");
        },
        "mqtt-framing");
    FProcessThread->Start();
  }
  if (!FProcessRevMsgParseThread) {
    FProcessRevMsgParseThread = std::make_unique<TAnonymousThread>(
        [this](TAnonymousThread& t) {
          PaceLoop(t, FParseSignal, &TMQTT::ParseTurn, "线程终止！TProcessRevMsgParseThread ");
        },
        "mqtt-parsing");
    FProcessRevMsgParseThread->Start();
  }
  // Whatever waited in the queues from before gets its turn.
  FComeSignal.Notify();
  FParseSignal.Notify();
}

void TMQTT::StopWorkers() {
  std::unique_ptr<TAnonymousThread> come, parse;
  {
    std::lock_guard lk(FWorkerLock);
    come = std::move(FProcessThread);
    parse = std::move(FProcessRevMsgParseThread);
  }
  for (auto* t : {come.get(), parse.get()}) {
    if (!t) continue;
    t->Terminate();
    t->WaitFor();
  }
}

void TMQTT::PaceLoop(TAnonymousThread& thread, TTurnSignal& signal, void (TMQTT::*turn)(), const char* endText) {
  auto stop = thread.StopToken();
  // One synchronous turn on the main loop at a time: the next is posted once this one has ended and data
  // waits. A stop request ends the wait (a turn already posted still runs, or is skipped once the client is
  // gone).
  while (!thread.isTerminated() && signal.WaitForTurn(stop)) {
    FLoop.Post([this, gate = FGate, turn, &signal] {
      std::lock_guard lk(gate->M);
      if (!gate->Alive) return;
      (this->*turn)();
      signal.TurnDone();
    });
  }
  Log(endText);
}

void TMQTT::ComeTurn() {
  // Only what is waiting now: a steady stream must not keep the main loop from its timers.
  int32_t n = FRevQueue.UsedCount();
  bool framed = false;
  for (int32_t i = 0; i < n && !FClosing; ++i) {
    if (!ProcessComeMsg()) break;
    framed = true;
  }
  FSocket->ResumeReceive();
  if (FRevQueue.UsedCount() > 0) FComeSignal.Notify();
  if (framed && FQueue.UsedCount() > 0) FParseSignal.Notify();
}

void TMQTT::ParseTurn() {
  int32_t n = FQueue.UsedCount();
  for (int32_t i = 0; i < n && !FClosing; ++i)
    if (!ProcessRevMsg()) break;
  if (FQueue.UsedCount() > 0) FParseSignal.Notify();
}

bool TMQTT::ProcessComeMsg() {
  std::unique_ptr<TRevMsg> msg = FRevQueue.Pop();
  if (!msg) return false;
  FRevBytes -= msg->Len;
  SafeRun("TMQTT.ProcessComeMsg: ", [&] {
    // An incomplete tail of a closed connection can never be completed; it must not swallow the next
    // connection's first packets.
    if (msg->Connection != FReceiveConnection) {
      ReceiveBuffer.clear();
      FPacketLimit.SkipLeft = 0;
      FReceiveConnection = msg->Connection;
    }
    FPacketLimit.MaxPacketBytes = FMaxPacketBytes.load();
    FrameChunk(
        ReceiveBuffer, FPacketLimit, msg->Bytes, [this](TUnparsedMsg&& m) { PushUnparsed(std::move(m)); },
        [this](uint8_t header, uint64_t bytes) {
          Log("报文过大，已丢弃：类型 " + std::to_string(header >> 4) + "，长度 " + std::to_string(bytes) +
              " 字节，上限 " + std::to_string(FPacketLimit.MaxPacketBytes) + " 字节");
          FTrimDue = true;
        });
    // The chunks of a refused packet were allocated by the I/O thread and freed here, up to the 16 MiB held
    // between the two: once it has passed, that memory goes back to the system.
    if (FTrimDue && FPacketLimit.SkipLeft == 0) {
      FTrimDue = false;
      platform::ReleaseFreeMemory();
    }
  });
  return true;
}

void TMQTT::PushUnparsed(TUnparsedMsg&& msg) {
  // The main loop is the only consumer of FQueue, so waiting for room would wait for ourselves: parse the
  // oldest packets here instead (same thread, same order).
  while (FQueue.UsedCount() >= FQueue.Size() - 1)
    if (!ProcessRevMsg()) break;
  FQueue.Push(std::move(msg));
}

bool TMQTT::ProcessRevMsg() {
  std::optional<TUnparsedMsg> msg = FQueue.Pop();
  if (!msg) return false;
  const bool large = msg->Data.size() >= kLargePacketBytes;
  // Whatever a broker sends, a packet that cannot be handled is dropped (and logged) and the next one parsed
  // normally.
  SafeRun("TMQTT.HandlePacket: ", [&] { HandlePacket(*msg); });
  if (large) {
    // The packet's blocks were freed below others still in use and would stay with the process for good.
    msg.reset();
    platform::ReleaseFreeMemory();
  }
  return true;
}

const std::string& TMQTT::TopicText(std::string_view ansi) {
  // A stream mostly repeats one topic: convert it once.
  if (ansi != FLastTopicBytes) {
    FLastTopicBytes.assign(ansi);
    FLastTopic = platform::AnsiToUtf8(ansi);
  }
  return FLastTopic;
}

void TMQTT::HandlePacket(TUnparsedMsg& msg) {
  auto p = DecodeIncoming(msg);
  if (!p) return;
  int id = p->MessageID;
  switch (p->Type) {
    case CONNACK:
      ResendCache();
      if (p->ReturnCode >= 0) OnConnAck(*this, p->ReturnCode);
      break;
    case PUBLISH:
      if (p->QoS == 1) {
        WriteData(EncodePubAck(p->MessageID));
      } else if (p->QoS == 2) {
        TBytes rec = EncodePubRec(p->MessageID);
        AddPending(p->MessageID, rec);
        WriteData(rec);
      }
      if (!p->Payload.empty()) {
        // The topic is a view into the packet's bytes: take it before those bytes become the payload.
        const std::string& topic = TopicText(p->Topic);
        // The packet's own bytes become the payload: no copy.
        TBytes payload = std::move(msg.Data);
        payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(p->PayloadOffset));
        OnPublishBytes(*this, topic, id, payload, p->QoS);
      }
      if (p->QoS == 1) OnPubAckSend(*this, id);
      if (p->QoS == 2) OnPubRecSend(*this, id);
      break;
    case PUBACK:
      RemovePending(p->MessageID);
      OnPubAck(*this, id);
      break;
    case PUBREC: {
      TBytes rel = EncodePubRel(p->MessageID);
      AddPending(p->MessageID, rel);
      WriteData(rel);
      OnPubRec(*this, id);
      OnPubRelSend(*this, id);
      RemovePending(p->MessageID);
      break;
    }
    case PUBREL:
      WriteData(EncodePubComp(p->MessageID));
      OnPubRel(*this, id);
      OnPubCompSend(*this, id);
      RemovePending(p->MessageID);
      break;
    case PUBCOMP:
      RemovePending(p->MessageID);
      OnPubComp(*this, id);
      break;
    case SUBACK:
      RemovePending(p->MessageID);
      OnSubAck(*this, id, p->GrantedQoS);
      break;
    case UNSUBACK:
      RemovePending(p->MessageID);
      OnUnSubAck(*this, id);
      break;
    case PINGREQ:
      OnPingReq(*this);
      break;
    case PINGRESP:
      OnPingResp(*this);
      break;
    default:
      break;
  }
}

// ---- pending list and cache folder ----------------------------------------------------------------------

void TMQTT::StartSessionProcess() {
  if (FClosing) return;
  std::lock_guard lk(FSessionThreadsLock);
  // Reap the passes that have ended.
  for (auto it = FSessionThreads.begin(); it != FSessionThreads.end();) {
    if (it->Done->load()) {
      it->Thread->WaitFor();
      it = FSessionThreads.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_unique<TAnonymousThread>(
      [this, done](TAnonymousThread& t) {
        SessionProcess(t);
        *done = true;
      },
      "mqtt-session");
  thread->Start();
  FSessionThreads.push_back({std::move(thread), done});
}

void TMQTT::SessionProcess(TAnonymousThread& thread) {
  PostLog("会话线程执行开始");
  std::vector<PMQTTBytes> entries;
  {
    std::lock_guard lk(FSessionLock);
    entries = FSessionList;
  }
  // Same order and rules as a pass over the locked list, but the lock is held only while one entry is looked
  // at, never across a send, a file write or the pause between entries.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (thread.isTerminated()) break;
    const PMQTTBytes& e = *it;
    TBytes resend;
    bool save = false;
    // An error on one entry is logged and does not end the pass.
    SafeRun("TMQTT.SessionProcess: ", [&] {
      {
        std::lock_guard lk(FSessionLock);
        auto pos = std::find(FSessionList.begin(), FSessionList.end(), e);
        if (pos != FSessionList.end() && FNow() - e->TimeOut > kResendAfterSeconds && FisConnected) {
          if (e->PushCount >= 1) {
            FSessionList.erase(pos);
            save = true;
          } else {
            e->PushCount = 1;
            resend = e->Bytes;
          }
        }
      }
      if (save) {
        try {
          SaveToCache(*e);
        } catch (...) {
          // Not written: keep it pending rather than lose it.
          std::lock_guard lk(FSessionLock);
          FSessionList.push_back(e);
          throw;
        }
      }
      if (!resend.empty()) WriteData(resend);
    });
    if (!thread.Sleep(kSessionPause)) break;
  }
  PostLog("线程终止！会话线程执行结束");
}

void TMQTT::SaveToCache(const TMQTTBytes& entry) { FCache.Save(entry); }

void TMQTT::ResendCache() {
  SafeRun("TMQTT.ResendCache: ", [&] {
    std::vector<std::string> files = FCache.List();
    if (files.size() > kMaxCacheFiles) {
      for (const auto& f : files) TMQTTCacheFolder::Remove(f);
      return;
    }
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      std::error_code ec;
      if (!std::filesystem::exists(*it, ec)) continue;
      auto content = TMQTTCacheFolder::Read(*it);
      if (!content) continue;
      auto entry = DecodeCacheFile(*content);
      if (!entry) {
        // A broken file can never be sent; sending its bytes would only make the broker hang up.
        TMQTTCacheFolder::Remove(*it);
        Log("缓存文件无效，已删除：" + std::filesystem::path(*it).filename().string());
        continue;
      }
      if (WriteData(entry->Bytes)) TMQTTCacheFolder::Remove(*it);
    }
  });
}

}  // namespace zel::mqtt
