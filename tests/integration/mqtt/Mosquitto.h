// A real mosquitto broker for tests and benchmarks: a free loopback port, a generated configuration
// (anonymous or password, optionally unlimited queues and a TLS listener), pause, resume, kill and restart.
#pragma once
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/uOsProcess.h"
#include "platform/uPeerProcess.h"

namespace zel::mqtt::test {

struct TMosquittoOptions {
  bool Anonymous = true;
  std::string User, Password;  // the one account of password mode
  bool Unlimited = false;      // no per-client queue limit: nothing may be dropped
  std::string TlsCa, TlsCert, TlsKey;  // set: a second listener with TLS on TlsPort()
  std::string Extra;                   // more configuration lines
};

inline int FreeLoopbackPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

inline bool PortAccepts(int port) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  asio::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

class TMosquitto {
 public:
  TMosquitto(std::filesystem::path folder, TMosquittoOptions options)
      : FFolder(std::move(folder)), FOptions(std::move(options)) {
    std::filesystem::create_directories(FFolder);
    FPort = FreeLoopbackPort();
    if (!FOptions.TlsCert.empty()) FTlsPort = FreeLoopbackPort();
    WriteConfig();
    Start();
  }
  ~TMosquitto() { FProcess.Terminate(std::chrono::seconds(3)); }

  int Port() const { return FPort; }
  int TlsPort() const { return FTlsPort; }
  int Pid() const { return FProcess.Pid(); }
  bool Pause() { return FProcess.Pause(); }
  bool Continue() { return FProcess.Continue(); }
  void Kill() { FProcess.Kill(); }
  // Starts again on the same ports.
  void Restart() {
    FProcess.Kill();
    Start();
  }
  std::string LogFile() const { return (FFolder / "mosquitto.log").string(); }
  // What the broker logged so far, for failure messages.
  std::string LogText() const {
    std::ifstream in(LogFile());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void WriteConfig() {
    std::ofstream cfg(FFolder / "mosquitto.conf");
    cfg << "per_listener_settings false\n";
    cfg << "persistence false\n";
    cfg << "log_dest stderr\n";
    cfg << "log_type error\nlog_type warning\nlog_type notice\n";
    cfg << "listener " << FPort << " 127.0.0.1\n";
    if (!FOptions.TlsCert.empty()) {
      cfg << "listener " << FTlsPort << " 127.0.0.1\n";
      cfg << "cafile " << FOptions.TlsCa << "\ncertfile " << FOptions.TlsCert << "\nkeyfile " << FOptions.TlsKey << "\n";
    }
    if (FOptions.Anonymous) {
      cfg << "allow_anonymous true\n";
    } else {
      std::string pw = (FFolder / "passwd").string();
      std::filesystem::remove(pw);
      std::ofstream(pw).close();
      auto r = platform::SpawnAndWait("mosquitto_passwd", {"-b", pw, FOptions.User, FOptions.Password},
                                      std::chrono::seconds(20));
      if (!r.Exited || r.ExitCode != 0) throw std::runtime_error("mosquitto_passwd failed");
      cfg << "allow_anonymous false\npassword_file " << pw << "\n";
    }
    if (FOptions.Unlimited) cfg << "max_queued_messages 0\nmax_inflight_messages 0\n";
    cfg << FOptions.Extra;
  }

  void Start() {
    if (!FProcess.Start("mosquitto", {"-c", (FFolder / "mosquitto.conf").string()}, LogFile()))
      throw std::runtime_error("cannot start mosquitto");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!PortAccepts(FPort) || (FTlsPort && !PortAccepts(FTlsPort))) {
      if (std::chrono::steady_clock::now() > end || !FProcess.Running())
        throw std::runtime_error("mosquitto did not start; see " + LogFile());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::filesystem::path FFolder;
  TMosquittoOptions FOptions;
  int FPort = 0;
  int FTlsPort = 0;
  platform::TPeerProcess FProcess;
};

}  // namespace zel::mqtt::test
