// TMQTT: the agent's MQTT 3.1.1 client session over one broker connection: CONNECT with will and credentials,
// keep-alive, subscriptions, publishing at QoS 0-2, acknowledgements, the pending list and the cache folder.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/mqtt/MQTTCache.h"
#include "agent/mqtt/MQTTFraming.h"
#include "agent/mqtt/MQTTHeaders.h"
#include "agent/mqtt/MQTTSocket.h"
#include "agent/mqtt/MQTTSubscribe.h"
#include "agent/base/AtomQueue.h"
#include "agent/base/ValueFIFO.h"
#include "agent/base/uAnonymousThread.h"
#include "common/uAgentSettings.h"
#include "core/uWaiting.h"
#include "platform/uMainLoop.h"

namespace zel::mqtt {

class TMQTT;

using TConnectEvent = std::function<void(TMQTT& Sender, const std::string& IP, int Port, bool isConnected)>;
using TConnAckEvent = std::function<void(TMQTT& Sender, int ReturnCode)>;
using TPublishBytesEvent =
    std::function<void(TMQTT& Sender, const std::string& topic, int PackageId, const TBytes& payload, int QOS)>;
using TPublishEvent =
    std::function<void(TMQTT& Sender, const std::string& topic, int PackageId, const std::string& payload, int QOS)>;
using TPubAckEvent = std::function<void(TMQTT& Sender, int MessageID)>;
using TPubRecEvent = TPubAckEvent;
using TPubRelEvent = TPubAckEvent;
using TPubCompEvent = TPubAckEvent;
using TUnSubAckEvent = TPubAckEvent;
using TSubEvent = std::function<void(TMQTT& Sender, int MessageID, const TTopicDictionary& Topics)>;
using TUnSubSendEvent = std::function<void(TMQTT& Sender, int MessageID, const TTopicList& Topics)>;
using TSubAckEvent = std::function<void(TMQTT& Sender, int MessageID, const std::vector<int>& GrantedQoS)>;
using TPingReqEvent = std::function<void(TMQTT& Sender)>;
using TPingRespEvent = TPingReqEvent;
using TMqttLog = std::function<void(const std::string& RevStr)>;

// Publish with a QoS outside 0..2.
class EInvalidOperation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An event property: assign a handler (or nullptr) from any thread; firing copies the handler under a short
// lock, so a handler may be swapped while the client runs.
template <class F>
class TEventProperty {
 public:
  TEventProperty& operator=(F handler) {
    auto p = handler ? std::make_shared<const F>(std::move(handler)) : nullptr;
    std::lock_guard lk(FLock);
    FHandler = std::move(p);
    return *this;
  }
  TEventProperty& operator=(std::nullptr_t) { return *this = F(); }
  explicit operator bool() const {
    std::lock_guard lk(FLock);
    return FHandler != nullptr;
  }
  template <class... A>
  void operator()(A&&... args) const {
    std::shared_ptr<const F> h;
    {
      std::lock_guard lk(FLock);
      h = FHandler;
    }
    if (h) (*h)(std::forward<A>(args)...);
  }

 private:
  mutable std::mutex FLock;
  std::shared_ptr<const F> FHandler;
};

// Paces one worker: it runs a turn on the main loop when data waits and its previous turn has ended. Neither
// side wakes the worker for nothing: data arriving during a turn is picked up when the turn ends, and the end
// of a turn wakes the worker only when data waits. A notification is never lost.
class TTurnSignal {
 public:
  // Data waits.
  void Notify();
  // Waits until data waits and no turn is under way, then takes the data and marks a turn under way; false
  // when `stop` was requested instead.
  bool WaitForTurn(std::stop_token stop);
  // The turn marked by WaitForTurn has ended.
  void TurnDone();

 private:
  std::mutex FLock;
  std::condition_variable_any FCv;
  bool FPending = false;
  bool FInTurn = false;
  bool FWaiting = false;
};

// Threads: socket work on the socket's I/O thread; the connected/disconnected handlers, the connect and send
// callbacks and OnConnect on its callback thread; framing, parsing, every event of a received packet, the
// keep-alive tick and ResendCache on the main loop; each SessionProcess pass on a thread of its own.
//
// Lifetime: destroy the client off the main-loop thread, or after its loop has ended, and never from inside
// one of its own event handlers. Destruction closes the connection and waits for every thread of the client.
class TMQTT {
 public:
  // `loop`: the main loop that runs framing, parsing and the keep-alive timer; it must outlive the client.
  // `cacheFolder`: the folder of cache files (created when first needed). `caFile`: PEM bundle for TLS peers
  // (SetTls, or "ssl://", "mqtts://" and "tls://" hosts); empty: the system's trusted roots.
  TMQTT(platform::TMainLoop& loop, std::string cacheFolder, std::string caFile = {});
  TMQTT(platform::TMainLoop& loop, std::string cacheFolder, const TAgentSettings& settings);
  ~TMQTT();
  TMQTT(const TMQTT&) = delete;
  TMQTT& operator=(const TMQTT&) = delete;

  // Starts a connection to HostName:HostPort; the outcome arrives through the log and the events.
  void Connect();
  // False when not connected; otherwise closes the connection (no DISCONNECT packet, so the broker publishes
  // the will) and answers true. The disconnected handler does the clean-up.
  bool Disconnect();
  // When connected: stops the keep-alive timer and ends both pacing workers.
  void ReleaseResources();

  // Text payload: converted to the ANSI code page. Throws EInvalidOperation for a QoS outside 0..2 whether
  // connected or not; otherwise answers false when not connected or when the send did not complete.
  bool Publish(const std::string& topic, const std::string& sPayload, int QOS);
  bool Publish(const std::string& topic, const TBytes& sPayload, int QOS);
  // -1 for a topic with "$", an empty topic or a QoS outside 0..2, and when not connected; otherwise the
  // message identifier, whatever the send result.
  int Subscribe(const std::string& topic, int RequestQoS);
  int Subscribe(const TTopicDictionary& Topics);
  // -1 when not connected or when the send did not complete; otherwise the message identifier.
  int Unsubscribe(const std::string& topic);
  int Unsubscribe(const TTopicList& Topics);
  // False when not connected; otherwise sends PINGREQ and answers whether the send completed.
  bool PingReq();

  std::string ClientID() const;
  void SetClientID(const std::string& v);
  std::string HostName() const;
  void SetHostName(const std::string& v);
  int HostPort() const;
  void SetHostPort(int v);
  std::string Username() const;
  void SetUsername(const std::string& v);
  std::string Password() const;
  void SetPassword(const std::string& v);
  std::string WillTopic() const;
  void SetWillTopic(const std::string& v);
  std::string WillMsg() const;
  void SetWillMsg(const std::string& v);
  // TLS (certificate and host name verified) whatever the host name's form; false: as the host name says.
  bool Tls() const;
  void SetTls(bool v);
  uint32_t KeepAlive() const;
  void SetKeepAlive(uint32_t seconds);
  // A received packet larger than this (fixed header included) is refused: logged and passed over, never
  // held whole. Default 1 MiB; the settings constructor takes [Mqtt] MaxPacketBytes.
  uint64_t MaxPacketBytes() const { return FMaxPacketBytes.load(); }
  void SetMaxPacketBytes(uint64_t bytes) { FMaxPacketBytes = bytes; }
  bool isConnected() const { return FisConnected.load(); }

  TEventProperty<TConnectEvent> OnConnect;
  TEventProperty<TConnAckEvent> OnConnAck;
  TEventProperty<TPublishBytesEvent> OnPublishBytes;
  TEventProperty<TPublishEvent> OnPublishSend;
  TEventProperty<TPubAckEvent> OnPubAck;
  TEventProperty<TPubRecEvent> OnPubRec;
  TEventProperty<TPubRelEvent> OnPubRel;
  TEventProperty<TPubCompEvent> OnPubComp;
  TEventProperty<TPubAckEvent> OnPubAckSend;
  TEventProperty<TPubRecEvent> OnPubRecSend;
  TEventProperty<TPubRelEvent> OnPubRelSend;
  TEventProperty<TPubCompEvent> OnPubCompSend;
  TEventProperty<TSubEvent> OnSubSend;
  TEventProperty<TSubAckEvent> OnSubAck;
  TEventProperty<TUnSubSendEvent> OnUnSubSend;
  TEventProperty<TUnSubAckEvent> OnUnSubAck;
  TEventProperty<TPingReqEvent> OnPingReq;
  TEventProperty<TPingRespEvent> OnPingResp;
  TEventProperty<TMqttLog> OnMqttLog;

  // Internal operations, public for the client's own tests.
  // 1..65534, then 1 again; 65535 is never handed out.
  int NextMessageID();
  // Sends `bytes` on the connection and waits until they are written; false when not connected, when there
  // is no connection or when the write failed.
  bool WriteData(const TBytes& bytes);
  // Copies of the pending list, oldest first.
  std::vector<TMQTTBytes> PendingSnapshot() const;
  // Replaces the clock of the pending list's TimeOut (seconds); for tests of the resend rules.
  void SetClock(std::function<uint64_t()> now);
  const TMQTTCacheFolder& Cache() const { return FCache; }
  // Takes `len` bytes as if the socket had received them on connection `connection`, then frames and handles
  // every packet they complete on the calling thread, standing in for the main loop: drives the client with a
  // scripted byte stream and no socket (fuzzing). Only while not connected.
  void ReceiveScripted(uint64_t connection, const uint8_t* data, size_t len);

 private:
  struct TGate {
    std::mutex M;
    bool Alive = true;
  };
  struct TSessionThread {
    std::unique_ptr<TAnonymousThread> Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };

  void Log(const std::string& text);
  void PostLog(const std::string& text);
  // Runs `fn` on the main loop unless the client is being destroyed.
  void PostGuarded(std::function<void()> fn);

  void SocketConnected(const TConnectionPtr& conn);
  void SocketDisconnected(const TConnectionPtr& conn);
  void SocketReceived(const TConnectionPtr& conn, const uint8_t* data, size_t len);
  void QueueReceived(uint64_t connection, const uint8_t* data, size_t len);
  bool SocketCanReceive();
  void ConnectCallback(const TConnectionPtr& conn, bool ASuccess, const std::string& why = {});
  void SendByteCallback(bool ASuccess);

  void StartWorkers();
  void StopWorkers();
  void PaceLoop(TAnonymousThread& thread, TTurnSignal& signal, void (TMQTT::*turn)(), const char* endText);
  void ComeTurn();
  void ParseTurn();
  bool ProcessComeMsg();
  bool ProcessRevMsg();
  void PushUnparsed(TUnparsedMsg&& msg);
  // Consumes the packet's data (a PUBLISH payload is handed on in place).
  void HandlePacket(TUnparsedMsg& msg);
  // The UTF-8 text of a received topic; main loop only.
  const std::string& TopicText(std::string_view ansi);

  void KeepAliveTick();
  void StartKeepAliveTimer();
  void StopKeepAliveTimer();

  void StartSessionProcess();
  void SessionProcess(TAnonymousThread& thread);
  void AddPending(uint16_t id, const TBytes& packet);
  void RemovePending(uint16_t id);
  void SaveToCache(const TMQTTBytes& entry);
  void ResendCache();

  platform::TMainLoop& FLoop;
  std::shared_ptr<TGate> FGate = std::make_shared<TGate>();
  std::atomic<bool> FClosing{false};

  mutable std::mutex FSettingsLock;
  std::string FClientID;
  std::string FHostname;
  int FPort = 1883;
  std::string FWillMsg, FWillTopic;
  std::string FUsername, FPassword;
  uint32_t FKeepAlive = 10;
  bool FTls = false;

  std::atomic<bool> FisConnected{false};
  std::mutex FMessageIDLock;
  int FMessageID = 1;

  TValueFIFO<TUnparsedMsg> FQueue{8192};  // framed packets; main loop only
  TOwningFIFO<TRevMsg> FRevQueue{8192};    // received chunks; I/O thread in, main loop out
  std::atomic<int64_t> FRevBytes{0};
  TTurnSignal FComeSignal;
  TTurnSignal FParseSignal;
  TBytes ReceiveBuffer;           // main loop only
  TPacketLimit FPacketLimit;      // main loop only: the refused packet being passed over
  bool FTrimDue = false;          // main loop only: a refused packet is being passed over
  std::atomic<uint64_t> FMaxPacketBytes{1u << 20};
  uint64_t FReceiveConnection = 0;  // main loop only: the connection ReceiveBuffer's bytes came from
  std::string FLastTopicBytes, FLastTopic;  // main loop only: the last received topic, as sent and as text

  std::mutex FWorkerLock;
  std::unique_ptr<TAnonymousThread> FProcessThread;
  std::unique_ptr<TAnonymousThread> FProcessRevMsgParseThread;

  std::mutex FTimerLock;
  platform::TMainLoop::TTimerId FKeepAliveTimer = 0;

  mutable std::mutex FSessionLock;
  std::vector<PMQTTBytes> FSessionList;
  std::function<uint64_t()> FNow;

  std::mutex FSessionThreadsLock;
  std::vector<TSessionThread> FSessionThreads;

  TMQTTCacheFolder FCache;
  std::unique_ptr<TMQTTSocket> FSocket;  // last member: its threads call into everything above
};

}  // namespace zel::mqtt
