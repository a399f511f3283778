// Test support: the development cloud as a real peer on free loopback ports, with its own test CA in a private
// folder, driven through its control API.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/uPeerProcess.h"
#include "tests/support/uLogCapture.h"

namespace zel::test {

class TDevCloudPeer {
 public:
  using TJsonValue = nlohmann::ordered_json;

  // Starts devcloud (state and output in a folder of its own) and waits until it listens. `extra`: more options.
  explicit TDevCloudPeer(std::vector<std::string> extra = {});
  ~TDevCloudPeer();

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(FHttpsPort); }
  std::string CaFile() const { return FCaFile; }
  int HttpsPort() const { return FHttpsPort; }
  int ControlPort() const { return FControlPort; }
  // Key and IV the cloud shares with the terminals.
  static const char* Key() { return "ZelWinCloud2024K"; }
  static const char* IV() { return "ZelWinCloud2024V"; }

  TJsonValue Get(const std::string& path) const;
  void Put(const std::string& path, const TJsonValue& body) const;
  void Post(const std::string& path, const TJsonValue& body) const;
  void Delete(const std::string& path) const;

  // Received requests, optionally for one path only.
  TJsonValue Requests(const std::string& path = {}) const;
  TJsonValue Terminal(const std::string& sn) const { return Get("/control/terminals/" + sn); }
  void Fault(const TJsonValue& fault) const { Post("/control/faults", fault); }
  void SetAnswer(const std::string& name, const TJsonValue& value) const { Put("/control/answers/" + name, value); }
  // Freezes and thaws the cloud process (its sockets stay open, nothing answers).
  bool Suspend() { return FProcess.Pause(); }
  bool Resume() { return FProcess.Continue(); }
  // The timeline it printed so far.
  std::string Output() const;

 private:
  TTempDir FDir;
  TPeerProcess FProcess;
  int FHttpsPort = 0;
  int FControlPort = 0;
  std::string FCaFile;
};

// Clear text of an Open API token by the openssl program (an implementation independent of ours).
std::string OpensslDecryptToken(const std::string& token, const std::string& key, const std::string& iv);

}  // namespace zel::test
