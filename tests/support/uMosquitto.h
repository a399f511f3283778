// A real mosquitto broker for tests, benchmarks and the development cloud: a free loopback port (or a given
// one), a generated configuration (anonymous or one password account, optionally unlimited queues and a TLS
// listener), pause, resume, stop, kill and restart on the same ports.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/uPeerProcess.h"

namespace zel::test {

struct TMosquittoOptions {
  int Port = 0;                        // 0: a free one
  bool Anonymous = true;
  std::string User, Password;          // the one account of password mode
  bool Unlimited = false;              // no per-client queue limit: nothing may be dropped
  std::string TlsCa, TlsCert, TlsKey;  // set: a second listener with TLS on TlsPort()
  std::string Extra;                   // more configuration lines
};

class TMosquitto {
 public:
  // Writes the configuration into `folder` and starts the broker; throws std::runtime_error when it does
  // not come up.
  TMosquitto(std::filesystem::path folder, TMosquittoOptions options);
  ~TMosquitto();
  TMosquitto(const TMosquitto&) = delete;
  TMosquitto& operator=(const TMosquitto&) = delete;

  int Port() const { return FPort; }
  int TlsPort() const { return FTlsPort; }
  int Pid() const { return FProcess.Pid(); }
  bool Running() { return FProcess.Running(); }
  bool Pause() { return FProcess.Pause(); }
  bool Continue() { return FProcess.Continue(); }
  void Kill() { FProcess.Kill(); }
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(3)) { FProcess.Terminate(grace); }
  // Starts it (again, on the same ports) and returns once it accepts connections; throws when it does not.
  void Start();
  // Kill and Start.
  void Restart();
  std::string LogFile() const { return (FFolder / "mosquitto.log").string(); }
  // What the broker logged so far, for failure messages.
  std::string LogText() const;

 private:
  void WriteConfig();

  std::filesystem::path FFolder;
  TMosquittoOptions FOptions;
  int FPort = 0;
  int FTlsPort = 0;
  TPeerProcess FProcess;
};

}  // namespace zel::test
