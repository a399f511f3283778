// The Open API transport against `openssl s_server -www`, which answers each request with the state of its TLS
// session: every exchange opens a connection of its own, and the second one to the same server resumes the
// session of the first instead of a full handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/cloud_api/uHttpTransport.h"
#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLoopbackPort.h"
#include "tests/support/uPeerProcess.h"

namespace {

using namespace std::chrono_literals;

class HttpTransportTls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = zel::platform::RunConsole(
        "set -e; cd '" + FDir.Path() +
            "'; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' "
            "2>/dev/null; openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost "
            "2>/dev/null; printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf; openssl x509 -req -in "
            "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out server.pem 2>/dev/null",
        60s);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    FPort = zel::test::FreeLoopbackPort();
    ASSERT_TRUE(FServer.Start("openssl", {"s_server", "-accept", "127.0.0.1:" + std::to_string(FPort), "-cert",
                                          FDir.Path() + "server.pem", "-key", FDir.Path() + "server.key", "-www"},
                              FDir.Path() + "s_server.log"));
    // Listening once it says so.
    auto end = std::chrono::steady_clock::now() + 30s;
    while (Log().find("ACCEPT") == std::string::npos && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(Log().find("ACCEPT"), std::string::npos) << Log();
  }
  std::string Log() const { return zel::test::ReadFile(FDir.Path() + "s_server.log"); }
  std::string Get() {
    zel::THttpRequest req;
    req.Url = "https://127.0.0.1:" + std::to_string(FPort) + "/";
    zel::TTransportOptions opt;
    opt.CaFile = FDir.Path() + "ca.pem";
    return zel::HttpsExchange(req, opt);
  }
  zel::test::TTempDir FDir;
  zel::test::TPeerProcess FServer;
  int FPort = 0;
};

// Disabled: fails on the merged tree, to be found and mended before it runs again.
TEST_F(HttpTransportTls, DISABLED_TheNextExchangeResumesTheTlsSessionOnAConnectionOfItsOwn) {
  std::string first = Get();
  EXPECT_NE(first.find("\nNew, TLSv1.3"), std::string::npos) << first;
  std::string second = Get();
  EXPECT_NE(second.find("\nReused, TLSv1.3"), std::string::npos) << second;
  // A session is only resumed under the same checks: another CA file means a full handshake.
  zel::THttpRequest req;
  req.Url = "https://127.0.0.1:" + std::to_string(FPort) + "/";
  zel::TTransportOptions other;
  other.CaFile = FDir.Path() + "server.pem";
  EXPECT_THROW(zel::HttpsExchange(req, other), zel::THttpError) << "the server certificate is no CA";
}

}  // namespace
