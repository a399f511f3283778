// asio socket under the MQTT client: the I/O thread does every socket operation, the callback thread runs the
// client's handlers so that a handler that waits (for the main loop, for a send) never stalls the I/O.
#include "agent/mqtt/MQTTSocket.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>

#include "core/uWaiting.h"
#include "platform/uOsProcess.h"

namespace zel::mqtt {

using TClock = std::chrono::steady_clock;

namespace {
uint64_t NextConnectionId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}
}  // namespace

TBrokerAddress ParseBrokerAddress(const std::string& hostName) {
  static const struct {
    const char* Scheme;
    bool Tls;
  } kSchemes[] = {{"ssl://", true}, {"mqtts://", true}, {"tls://", true}, {"tcp://", false}, {"mqtt://", false}};
  for (const auto& s : kSchemes) {
    std::string_view scheme(s.Scheme);
    if (hostName.size() < scheme.size()) continue;
    bool match = std::equal(scheme.begin(), scheme.end(), hostName.begin(), [](char a, char b) {
      return a == std::tolower(static_cast<unsigned char>(b));
    });
    if (match) return {hostName.substr(scheme.size()), s.Tls};
  }
  return {hostName, false};
}

class TMQTTSocket::TImpl {
 public:
  TImpl(TMQTTSocket& owner, std::string caFile, THandlers h)
      : Owner(owner), CaFile(std::move(caFile)), H(std::move(h)),
        IoWork(asio::make_work_guard(Io)), CbWork(asio::make_work_guard(Cb)) {}

  TMQTTSocket& Owner;
  std::string CaFile;
  THandlers H;
  asio::io_context Io;
  asio::io_context Cb;
  asio::executor_work_guard<asio::io_context::executor_type> IoWork;
  asio::executor_work_guard<asio::io_context::executor_type> CbWork;
  std::thread IoThread;
  std::thread CbThread;

  std::mutex ListLock;
  std::vector<std::shared_ptr<TConn>> Open;  // guarded by ListLock; oldest first
  std::vector<std::shared_ptr<TConn>> All;   // I/O thread only: attempts and open connections
  int ParkedCount = 0;                       // I/O thread only

  void PostCb(std::function<void()> fn) { asio::post(Cb, std::move(fn)); }
  bool CanReceive() { return !H.CanReceive || H.CanReceive(); }
};

class TMQTTSocket::TConn : public TMQTTConnection, public std::enable_shared_from_this<TConn> {
 public:
  TConn(TImpl& s, bool tls, std::string host)
      : S(s), Tcp(s.Io), Resolver(s.Io), WatchTimer(s.Io), Tls(tls), Host(std::move(host)), ReadBuf(64 * 1024) {}

  std::string CloseReason() const override { return Reason; }
  uint64_t Id() const override { return FId; }

  asio::ip::tcp::socket& Lowest() { return Tls ? Ssl->next_layer() : Tcp; }

  void SetUpTls() {
    SslCtx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    SslCtx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    if (S.CaFile.empty())
      SslCtx->set_default_verify_paths();
    else
      SslCtx->load_verify_file(S.CaFile);
    SslCtx->set_verify_mode(asio::ssl::verify_peer);
    Ssl = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(S.Io, *SslCtx);
    // The library's own name check, so that a mismatch is reported as such by the verification result.
    SSL* ssl = Ssl->native_handle();
    asio::error_code ec;
    asio::ip::make_address(Host, ec);
    if (ec) {
      SSL_set_tlsext_host_name(ssl, Host.c_str());  // SNI only for names
      if (SSL_set1_host(ssl, Host.c_str()) != 1) throw std::runtime_error("cannot set the host name to verify");
    } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), Host.c_str()) != 1) {
      throw std::runtime_error("cannot set the address to verify");
    }
  }

  // Why a handshake failed: the certificate check's verdict when it refused the peer, else the TLS error.
  std::string HandshakeError(const asio::error_code& ec) {
    long verdict = SSL_get_verify_result(Ssl->native_handle());
    if (verdict != X509_V_OK) return std::string("certificate refused: ") + X509_verify_cert_error_string(verdict);
    return ec.message();
  }

  void Fail(const TConnectCallback& cb, std::string why = {}) {
    Close({});
    S.PostCb([cb, why = std::move(why)] { cb(nullptr, false, why); });
  }

  void Opened(const TConnectCallback& cb) {
    Open = true;
    {
      std::lock_guard lk(S.ListLock);
      S.Open.push_back(shared_from_this());
    }
    auto self = shared_from_this();
    S.PostCb([self, cb, &h = S.H] {
      if (h.OnConnected) h.OnConnected(self);
      cb(self, true, {});
    });
    StartRead();
  }

  void StartRead() {
    auto self = shared_from_this();
    auto handler = [self](const asio::error_code& ec, size_t n) { self->OnRead(ec, n); };
    if (Tls)
      Ssl->async_read_some(asio::buffer(ReadBuf), handler);
    else
      Tcp.async_read_some(asio::buffer(ReadBuf), handler);
  }

  void OnRead(const asio::error_code& ec, size_t n) {
    if (Closed) return;
    if (ec) return Close({});
    if (PingAt) {
      PingAt.reset();  // anything received answers the PINGREQ
      ArmWatch();
    }
    if (n > 0 && S.H.OnReceived) S.H.OnReceived(shared_from_this(), ReadBuf.data(), n);
    // Announce a possible stop before looking for room, so a consumer that frees room meanwhile resumes us.
    S.Owner.FParkPending.store(true);
    if (S.CanReceive()) {
      S.Owner.FParkPending.store(S.ParkedCount > 0);
      StartRead();
    } else {
      Parked = true;
      ++S.ParkedCount;
    }
  }

  void Resume() {
    if (!Parked || Closed) return;
    if (!S.CanReceive()) return;
    Parked = false;
    --S.ParkedCount;
    StartRead();
  }

  struct TWrite {
    TBytes Bytes;
    size_t Done = 0;
    std::function<void(bool)> Finished;  // runs on the I/O thread
  };

  void QueueWrite(TBytes bytes, std::function<void(bool)> finished) {
    if (Closed || !Open) return finished(false);
    Writes.push_back({std::move(bytes), 0, std::move(finished)});
    if (!Writing) WriteNext();
  }

  void WriteNext() {
    if (Writes.empty()) {
      Writing = false;
      WriteSince.reset();
      ArmWatch();
      return;
    }
    Writing = true;
    WriteSince = TClock::now();
    ArmWatch();
    auto& w = Writes.front();
    auto buf = asio::buffer(w.Bytes.data() + w.Done, w.Bytes.size() - w.Done);
    auto self = shared_from_this();
    auto handler = [self](const asio::error_code& ec, size_t n) { self->OnWrite(ec, n); };
    if (Tls)
      Ssl->async_write_some(buf, handler);
    else
      Tcp.async_write_some(buf, handler);
  }

  void OnWrite(const asio::error_code& ec, size_t n) {
    if (Closed) return;
    if (ec) return Close({});
    auto& w = Writes.front();
    w.Done += n;
    if (w.Done >= w.Bytes.size()) {
      auto finished = std::move(w.Finished);
      Writes.pop_front();
      finished(true);
    }
    WriteNext();
  }

  void NotePing() {
    if (Closed) return;
    if (!PingAt) PingAt = TClock::now();
    ArmWatch();
  }

  // One deadline at a time: while a send is under way, its progress decides (a PINGREQ queued behind it
  // cannot have been answered yet); otherwise the oldest unanswered PINGREQ does.
  void ArmWatch() {
    if (Closed) return;
    auto limit = std::chrono::milliseconds(S.Owner.FWatchLimitMs.load());
    std::optional<TClock::time_point> deadline;
    if (limit.count() > 0) {
      if (WriteSince)
        deadline = *WriteSince + limit;
      else if (PingAt)
        deadline = *PingAt + limit;
    }
    if (!deadline) {
      if (WatchArmed) {
        ++WatchGeneration;
        WatchArmed = false;
        WatchTimer.cancel();
      }
      return;
    }
    if (WatchArmed && WatchDeadline == *deadline) return;
    uint64_t generation = ++WatchGeneration;
    WatchArmed = true;
    WatchDeadline = *deadline;
    WatchTimer.expires_at(*deadline);
    auto self = shared_from_this();
    WatchTimer.async_wait([self, generation](const asio::error_code& ec) {
      if (generation != self->WatchGeneration) return;  // re-armed or disarmed meanwhile
      self->WatchArmed = false;
      if (ec || self->Closed) return;
      self->CheckWatch();
    });
  }

  void CheckWatch() {
    auto limit = std::chrono::milliseconds(S.Owner.FWatchLimitMs.load());
    auto now = TClock::now();
    if (limit.count() > 0) {
      if (WriteSince) {
        if (now - *WriteSince >= limit) return Close("send");
      } else if (PingAt && now - *PingAt >= limit) {
        return Close("keepalive");
      }
    }
    ArmWatch();
  }

  void Close(const std::string& reason) {
    if (Closed) return;
    Closed = true;
    Reason = reason;
    if (Parked) {
      Parked = false;
      --S.ParkedCount;
      S.Owner.FParkPending.store(S.ParkedCount > 0);
    }
    asio::error_code ignored;
    Resolver.cancel();
    WatchTimer.cancel();
    Lowest().close(ignored);
    auto writes = std::move(Writes);
    Writes.clear();
    for (auto& w : writes) w.Finished(false);
    auto self = shared_from_this();
    S.All.erase(std::remove(S.All.begin(), S.All.end(), self), S.All.end());
    if (Open) {
      {
        std::lock_guard lk(S.ListLock);
        S.Open.erase(std::remove(S.Open.begin(), S.Open.end(), self), S.Open.end());
      }
      S.PostCb([self, &h = S.H] {
        if (h.OnDisconnected) h.OnDisconnected(self);
      });
    }
  }

  TImpl& S;
  const uint64_t FId = NextConnectionId();
  asio::ip::tcp::socket Tcp;
  asio::ip::tcp::resolver Resolver;
  asio::steady_timer WatchTimer;
  std::unique_ptr<asio::ssl::context> SslCtx;
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> Ssl;
  bool Tls = false;
  std::string Host;
  bool Open = false;
  bool Closed = false;
  bool Parked = false;
  bool Writing = false;
  bool WatchArmed = false;
  uint64_t WatchGeneration = 0;
  TClock::time_point WatchDeadline{};
  std::string Reason;
  std::vector<uint8_t> ReadBuf;
  std::deque<TWrite> Writes;
  std::optional<TClock::time_point> PingAt;
  std::optional<TClock::time_point> WriteSince;
};

TMQTTSocket::TMQTTSocket(std::string caFile, THandlers handlers)
    : FImpl(std::make_unique<TImpl>(*this, std::move(caFile), std::move(handlers))) {
  FImpl->IoThread = std::thread([this] {
    platform::NameThisThread("mqtt-io");
    FImpl->Io.run();
  });
  FImpl->CbThread = std::thread([this] {
    platform::NameThisThread("mqtt-callback");
    FImpl->Cb.run();
  });
  FIoThreadId = FImpl->IoThread.get_id();
  FCbThreadId = FImpl->CbThread.get_id();
}

void TMQTTSocket::CloseAllAndDrain() {
  // Close everything on the I/O thread, then wait until the callback thread has run what that produced.
  auto done = std::make_shared<TDoneSignal>();
  asio::post(FImpl->Io, [this, done] {
    auto all = FImpl->All;
    for (auto& c : all) c->Close({});
    FImpl->PostCb([done] { done->Set(); });
  });
  done->Wait();
}

TMQTTSocket::~TMQTTSocket() {
  CloseAllAndDrain();
  FImpl->IoWork.reset();
  FImpl->Io.stop();
  FImpl->IoThread.join();
  FImpl->CbWork.reset();
  FImpl->CbThread.join();
  FImpl->All.clear();
  std::lock_guard lk(FImpl->ListLock);
  FImpl->Open.clear();
}

void TMQTTSocket::Connect(const std::string& host, uint16_t port, bool tls, TConnectCallback callback) {
  asio::post(FImpl->Io, [this, host, port, tls, callback] {
    auto c = std::make_shared<TConn>(*FImpl, tls, host);
    FImpl->All.push_back(c);
    if (tls) {
      try {
        c->SetUpTls();
      } catch (const std::exception& e) {
        return c->Fail(callback, std::string("TLS set-up failed: ") + e.what());
      }
    }
    c->Resolver.async_resolve(
        host, std::to_string(port),
        [c, callback](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
          if (c->Closed || ec) return c->Fail(callback);
          asio::async_connect(c->Lowest(), results,
                              [c, callback](const asio::error_code& ec2, const asio::ip::tcp::endpoint&) {
                                if (c->Closed || ec2) return c->Fail(callback);
                                asio::error_code ignored;
                                c->Lowest().set_option(asio::ip::tcp::no_delay(true), ignored);
                                if (!c->Tls) return c->Opened(callback);
                                c->Ssl->async_handshake(asio::ssl::stream_base::client,
                                                        [c, callback](const asio::error_code& ec3) {
                                                          if (c->Closed) return c->Fail(callback);
                                                          if (ec3) return c->Fail(callback, c->HandshakeError(ec3));
                                                          c->Opened(callback);
                                                        });
                              });
        });
  });
}

void TMQTTSocket::Send(const TConnectionPtr& conn, TBytes bytes, TSendCallback callback) {
  auto c = std::static_pointer_cast<TConn>(conn);
  if (!c) {
    FImpl->PostCb([callback] { callback(false); });
    return;
  }
  asio::post(FImpl->Io, [this, c, b = std::move(bytes), callback]() mutable {
    c->QueueWrite(std::move(b), [this, callback](bool ok) { FImpl->PostCb([callback, ok] { callback(ok); }); });
  });
}

bool TMQTTSocket::SendAndWait(const TConnectionPtr& conn, TBytes bytes) {
  auto c = std::static_pointer_cast<TConn>(conn);
  if (!c) return false;
  if (IsIoThread()) {
    bool queued = !c->Closed && c->Open;
    c->QueueWrite(std::move(bytes), [](bool) {});
    return queued;
  }
  struct TState {
    TDoneSignal Done;
    bool Ok = false;  // written before Done is set
  };
  auto st = std::make_shared<TState>();
  asio::post(FImpl->Io, [c, st, b = std::move(bytes)]() mutable {
    c->QueueWrite(std::move(b), [st](bool ok) {
      st->Ok = ok;
      st->Done.Set();
    });
  });
  st->Done.Wait();
  return st->Ok;
}

TConnectionPtr TMQTTSocket::FirstConnection() {
  std::lock_guard lk(FImpl->ListLock);
  if (FImpl->Open.empty()) return nullptr;
  return FImpl->Open.front();
}

void TMQTTSocket::DisconnectAll() {
  asio::post(FImpl->Io, [this] {
    auto all = FImpl->All;
    for (auto& c : all) c->Close({});
  });
}

void TMQTTSocket::ResumeReceive() {
  if (!FParkPending.load()) return;
  asio::post(FImpl->Io, [this] {
    auto all = FImpl->All;
    for (auto& c : all) c->Resume();
    FParkPending.store(FImpl->ParkedCount > 0);
  });
}

void TMQTTSocket::NotePingSent(const TConnectionPtr& conn) {
  auto c = std::static_pointer_cast<TConn>(conn);
  if (!c) return;
  asio::post(FImpl->Io, [c] { c->NotePing(); });
}

}  // namespace zel::mqtt
