// The Open API transport against `openssl s_server -www`, which answers each request with the state of its TLS
// session: every exchange opens a connection of its own, and the second one to the same server resumes the
// session of the first instead of a full handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "agent/cloud_api/uHttpTransport.h"
#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLoopbackPort.h"
#include "tests/support/uPeerProcess.h"
#include "tests/support/uWaitUntil.h"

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
            "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out server.pem 2>/dev/null; "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj '/CN=Other CA' "
            "2>/dev/null",
        60s);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    FPort = zel::test::FreeLoopbackPort();
    ASSERT_TRUE(FServer.Start("openssl", {"s_server", "-accept", "127.0.0.1:" + std::to_string(FPort), "-cert",
                                          FDir.Path() + "server.pem", "-key", FDir.Path() + "server.key", "-www"},
                              FDir.Path() + "s_server.log"));
    // Listening once it says so.
    zel::test::WaitUntil([&] { return Log().find("ACCEPT") != std::string::npos; }, 30s);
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

TEST_F(HttpTransportTls, TheNextExchangeResumesTheTlsSessionOnAConnectionOfItsOwn) {
  std::string first = Get();
  EXPECT_NE(first.find("\nNew, TLSv1.3"), std::string::npos) << first;
  std::string second = Get();
  EXPECT_NE(second.find("\nReused, TLSv1.3"), std::string::npos) << second;
  // A session is only resumed under the same checks: with a CA that did not sign the server's certificate, the
  // exchange fails instead of resuming the session the first CA verified.
  zel::THttpRequest req;
  req.Url = "https://127.0.0.1:" + std::to_string(FPort) + "/";
  zel::TTransportOptions other;
  other.CaFile = FDir.Path() + "other.pem";
  EXPECT_THROW(zel::HttpsExchange(req, other), zel::THttpError);
  // The certificates trusted for one CA file stay apart from those of another on the same thread.
  EXPECT_NE(Get().find("\nReused, TLSv1.3"), std::string::npos);
  EXPECT_THROW(zel::HttpsExchange(req, other), zel::THttpError);
}

}  // namespace
