// A scripted broker for client tests: accepts on a loopback port, records what each connection received,
// sends exactly the bytes a test gives it and closes on demand.
#pragma once
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/mqtt/MQTTHeaders.h"
#include "tests/support/uWaitUntil.h"

namespace zel::mqtt::test {

using zel::test::WaitUntil;

class TFakeBroker {
 public:
  TFakeBroker() : FWork(asio::make_work_guard(FIo)), FAcceptor(FIo, {asio::ip::make_address("127.0.0.1"), 0}) {
    FPort = FAcceptor.local_endpoint().port();
    Accept();
    FThread = std::thread([this] { FIo.run(); });
  }
  ~TFakeBroker() {
    asio::post(FIo, [this] {
      asio::error_code ec;
      FAcceptor.close(ec);
      for (auto& c : FConns) c->Sock.close(ec);
    });
    FWork.reset();
    FIo.stop();
    FThread.join();
  }

  int Port() const { return FPort; }
  // Stops accepting (later connects are refused once the port is closed).
  void StopListening() {
    asio::post(FIo, [this] {
      asio::error_code ec;
      FAcceptor.close(ec);
    });
  }

  int Connections() {
    std::lock_guard lk(FLock);
    return static_cast<int>(FConns.size());
  }
  bool WaitConnections(int n) { return WaitUntil([&] { return Connections() >= n; }); }

  // The next whole packet received on connection `k` (0-based), or nullopt after `limit`.
  std::optional<TBytes> NextPacket(int k, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(FLock);
    std::optional<TBytes> out;
    FCv.wait_for(lk, limit, [&] { return k < static_cast<int>(FConns.size()) && (out = TakePacket(*FConns[k])); });
    return out;
  }
  // Packets of connection `k` received so far and not yet taken.
  std::vector<TBytes> DrainPackets(int k) {
    std::lock_guard lk(FLock);
    std::vector<TBytes> out;
    if (k >= static_cast<int>(FConns.size())) return out;
    while (auto p = TakePacket(*FConns[k])) out.push_back(*p);
    return out;
  }
  bool PeerClosed(int k) {
    std::lock_guard lk(FLock);
    return k < static_cast<int>(FConns.size()) && FConns[k]->Eof;
  }

  void Send(int k, const TBytes& bytes) {
    asio::post(FIo, [this, k, bytes] {
      asio::error_code ec;
      asio::write(FConns[k]->Sock, asio::buffer(bytes), ec);
    });
  }
  // Stops reading from connection `k`: the client's sends then stall once the socket buffers are full.
  void PauseReading(int k) {
    asio::post(FIo, [this, k] { FConns[k]->Paused = true; });
  }
  void Close(int k) {
    asio::post(FIo, [this, k] {
      asio::error_code ec;
      FConns[k]->Sock.close(ec);
    });
  }

 private:
  struct TConn {
    explicit TConn(asio::io_context& io) : Sock(io) {}
    asio::ip::tcp::socket Sock;
    TBytes In;
    size_t Taken = 0;
    bool Eof = false;
    bool Paused = false;
    uint8_t Buf[4096];
  };

  static std::optional<TBytes> TakePacket(TConn& c) {
    size_t avail = c.In.size() - c.Taken;
    if (avail < 2) return std::nullopt;
    size_t len = 0, mul = 1, i = 1;
    for (;; ++i) {
      if (i >= avail) return std::nullopt;
      uint8_t b = c.In[c.Taken + i];
      len += (b & 0x7F) * mul;
      mul *= 128;
      if (!(b & 0x80)) break;
    }
    size_t total = i + 1 + len;
    if (avail < total) return std::nullopt;
    TBytes p(c.In.begin() + static_cast<long>(c.Taken), c.In.begin() + static_cast<long>(c.Taken + total));
    c.Taken += total;
    return p;
  }

  void Accept() {
    auto c = std::make_shared<TConn>(FIo);
    FAcceptor.async_accept(c->Sock, [this, c](const asio::error_code& ec) {
      if (ec) return;
      {
        std::lock_guard lk(FLock);
        FConns.push_back(c);
      }
      FCv.notify_all();
      Read(c);
      Accept();
    });
  }

  void Read(const std::shared_ptr<TConn>& c) {
    c->Sock.async_read_some(asio::buffer(c->Buf), [this, c](const asio::error_code& ec, size_t n) {
      {
        std::lock_guard lk(FLock);
        if (ec) c->Eof = true;
        c->In.insert(c->In.end(), c->Buf, c->Buf + n);
      }
      FCv.notify_all();
      if (!ec && !c->Paused) Read(c);
    });
  }

  asio::io_context FIo;
  asio::executor_work_guard<asio::io_context::executor_type> FWork;
  asio::ip::tcp::acceptor FAcceptor;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FCv;
  std::vector<std::shared_ptr<TConn>> FConns;
};

}  // namespace zel::mqtt::test
