// The development cloud peer for tests.
#include "tests/integration/cloud_api/uDevCloudPeer.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "agent/base/uSysHelpers.h"
#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uWaitUntil.h"
#include "tests/support/uBuildPaths.h"

namespace zel::test {
namespace {

httplib::Client Control(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(30, 0);
  return c;
}

void Expect2xx(const httplib::Result& r, const std::string& what) {
  if (!r) throw std::runtime_error("devcloud control " + what + ": no answer");
  if (r->status / 100 != 2) throw std::runtime_error("devcloud control " + what + ": " + r->body);
}

}  // namespace

TDevCloudPeer::TDevCloudPeer(std::vector<std::string> extra) : FDir("zel-devcloud") {
  std::vector<std::string> args = {"--https-port", "0",         "--control-port", "0",
                                   "--state",      FDir.Path() + "state", "--ready-file", FDir.Path() + "ready.json"};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!FProcess.Start(zel::test::BinaryDir() + "/tools/devcloud/devcloud", args, FDir.Path() + "timeline.txt"))
    throw std::runtime_error("devcloud did not start");
  std::string ready;
  WaitUntil([&] {
    ready = ReadFile(FDir.Path() + "ready.json");
    return !ready.empty() || !FProcess.Running();
  });
  if (ready.empty()) {
    if (!FProcess.Running()) throw std::runtime_error("devcloud ended: " + Output());
    throw std::runtime_error("devcloud not ready: " + Output());
  }
  auto j = TJsonValue::parse(ready);
  FHttpsPort = j.at("https_port").get<int>();
  FControlPort = j.at("control_port").get<int>();
  FCaFile = j.at("ca_file").get<std::string>();
}

TDevCloudPeer::~TDevCloudPeer() { FProcess.Terminate(); }

std::string TDevCloudPeer::Output() const { return ReadFile(FDir.Path() + "timeline.txt"); }

TDevCloudPeer::TJsonValue TDevCloudPeer::Get(const std::string& path) const {
  auto c = Control(FControlPort);
  auto r = c.Get(path.c_str());
  if (!r) throw std::runtime_error("devcloud control GET " + path + ": no answer");
  return TJsonValue::parse(r->body);
}

void TDevCloudPeer::Put(const std::string& path, const TJsonValue& body) const {
  auto c = Control(FControlPort);
  Expect2xx(c.Put(path.c_str(), body.dump(), "application/json"), "PUT " + path);
}

void TDevCloudPeer::Post(const std::string& path, const TJsonValue& body) const {
  auto c = Control(FControlPort);
  Expect2xx(c.Post(path.c_str(), body.dump(), "application/json"), "POST " + path);
}

void TDevCloudPeer::Delete(const std::string& path) const {
  auto c = Control(FControlPort);
  Expect2xx(c.Delete(path.c_str()), "DELETE " + path);
}

TDevCloudPeer::TJsonValue TDevCloudPeer::Requests(const std::string& path) const {
  return Get(path.empty() ? "/control/requests" : "/control/requests?path=" + path);
}

std::string OpensslDecryptToken(const std::string& token, const std::string& key, const std::string& iv) {
  TTempDir dir("zel-token");
  {
    std::ofstream(dir.Path() + "token", std::ios::binary) << token << "\n";
  }
  auto r = platform::RunConsole("openssl enc -d -aes-128-cbc -a -K " + BytesToHex(key) + " -iv " + BytesToHex(iv) +
                                    " -in " + dir.Path() + "token",
                                std::chrono::seconds(20));
  if (r.ExitCode != 0) return "<openssl failed: " + r.Output + ">";
  return r.Output;
}

}  // namespace zel::test
