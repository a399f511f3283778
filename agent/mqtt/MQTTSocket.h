// The asynchronous TCP (optionally TLS) socket under the MQTT client: connect with a result callback, send with
// a result callback, received and disconnected handlers. Built on asio with one I/O thread.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

// Where to connect: "ssl://host", "mqtts://host" and "tls://host" ask for TLS, "tcp://host", "mqtt://host" and a
// bare host for plain TCP. Only the scheme is taken off; the rest is the host as given.
struct TBrokerAddress {
  std::string Host;
  bool Tls = false;
};
TBrokerAddress ParseBrokerAddress(const std::string& hostName);

class TMQTTSocket;

// One connection. Owned jointly by the socket and whoever holds it; every operation on it goes through the
// socket, which does the I/O on its own thread.
class TMQTTConnection {
 public:
  virtual ~TMQTTConnection() = default;
  // Why the socket closed the connection itself (a keep-alive or send stall), empty otherwise. Valid once the
  // disconnected handler runs.
  virtual std::string CloseReason() const = 0;
  // A number no other connection of this process gets, for telling bytes of successive connections apart.
  virtual uint64_t Id() const = 0;
};
using TConnectionPtr = std::shared_ptr<TMQTTConnection>;

class TMQTTSocket {
 public:
  // Handlers are called on the callback thread (a second thread of the socket), in the order their events
  // happened, except OnReceived and CanReceive, which run on the I/O thread and must not block.
  struct THandlers {
    std::function<void(const TConnectionPtr&)> OnConnected;
    std::function<void(const TConnectionPtr&)> OnDisconnected;
    std::function<void(const TConnectionPtr&, const uint8_t* data, size_t len)> OnReceived;
    // Asked after each received chunk; false stops reading (the peer then waits in TCP flow control) until
    // ResumeReceive is called.
    std::function<bool()> CanReceive;
  };
  // `why`: on failure of a TLS handshake or TLS set-up, what went wrong (the certificate check's verdict when
  // it failed); empty otherwise.
  using TConnectCallback = std::function<void(const TConnectionPtr&, bool success, const std::string& why)>;
  using TSendCallback = std::function<void(bool success)>;

  // `caFile`: PEM bundle that TLS peers are verified against; empty: the system's trusted roots.
  TMQTTSocket(std::string caFile, THandlers handlers);
  // Closes every connection, delivers the pending callbacks and disconnected handlers, ends both threads.
  // Must not be called on the callback thread.
  ~TMQTTSocket();
  // Closes every connection and returns once the callback thread has run what was queued before and what
  // the closing produced (the disconnected handlers); the socket stays usable. Not on the callback thread.
  void CloseAllAndDrain();
  TMQTTSocket(const TMQTTSocket&) = delete;
  TMQTTSocket& operator=(const TMQTTSocket&) = delete;

  // Resolves and connects (TLS handshake with certificate and host-name check when `tls`). On success the
  // connection joins the list, OnConnected runs, then `callback(conn, true, "")`; on failure `callback(nullptr,
  // false, why)`. A TLS peer is verified before anything is sent to it. Thread-safe.
  void Connect(const std::string& host, uint16_t port, bool tls, TConnectCallback callback);
  // Queues `bytes` on `conn`; `callback` (callback thread) gets whether all of them were written.
  void Send(const TConnectionPtr& conn, TBytes bytes, TSendCallback callback);
  // Queues `bytes` and waits until they are written or the connection is gone. Called on the I/O thread it
  // cannot wait and answers whether the bytes were queued.
  bool SendAndWait(const TConnectionPtr& conn, TBytes bytes);
  // The oldest open connection, or null.
  TConnectionPtr FirstConnection();
  // Closes every connection (and every connection attempt); each open one gets its OnDisconnected.
  void DisconnectAll();
  // Restarts reading on connections that CanReceive stopped. Cheap when none is stopped.
  void ResumeReceive();
  bool ReceiveParked() const { return FParkPending.load(); }

  // Liveness watch: a connection is closed when `limit` passes after a noted PINGREQ without any byte
  // received, or when a send makes no progress for `limit`. Zero switches the watch off.
  void SetWatchLimit(std::chrono::milliseconds limit) { FWatchLimitMs = limit.count(); }
  // Notes a PINGREQ about to be queued on `conn`.
  void NotePingSent(const TConnectionPtr& conn);

  bool IsIoThread() const { return std::this_thread::get_id() == FIoThreadId; }
  bool IsCallbackThread() const { return std::this_thread::get_id() == FCbThreadId; }

 private:
  class TImpl;
  class TConn;
  friend class TConn;
  std::unique_ptr<TImpl> FImpl;
  std::atomic<bool> FParkPending{false};
  std::atomic<int64_t> FWatchLimitMs{0};
  std::thread::id FIoThreadId;
  std::thread::id FCbThreadId;
};

}  // namespace zel::mqtt
