// Every failure class of an exchange, against real servers: nothing listening, untrusted or mismatched
// certificates, HTTP errors, replies that are not JSON, arrays, wrong codes, huge or slow replies.
#include "tests/support/uLoopbackPort.h"
#include "tests/integration/cloud_api/uOpenApiFixture.h"

namespace zel::test {
namespace {

namespace p = openapi_path;

struct TFaultCase {
  const char* Name;
  TDevCloudPeer::TJsonValue Fault;  // injected on the heartbeat path only
  const char* ExpectedLine;         // a message (or its start) the log must hold
  bool WholeLine;
};
// Test names in CTest show the case name, not the bytes of the case.
void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.Name; }


class ReplyFaults : public OpenApiTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(ReplyFaults, HeartbeatFailsWithItsLogLine) {
  TDevCloudPeer::TJsonValue f = GetParam().Fault;
  f["path"] = p::kUploadStatus;
  FCloud->Fault(f);
  EXPECT_FALSE(FApi->KeepLive());
  if (GetParam().WholeLine)
    EXPECT_TRUE(FLog.HasMessage(GetParam().ExpectedLine)) << FLog.Text();
  else
    EXPECT_TRUE(FLog.HasMessageStarting(GetParam().ExpectedLine)) << FLog.Text();
  // The request did reach the cloud; only its answer was bad (a delayed one is recorded once answered).
  if (GetParam().Fault["kind"] != "delay") {
    EXPECT_EQ(FCloud->Requests(p::kUploadStatus).size(), 1u);
  }
}

using J = TDevCloudPeer::TJsonValue;
INSTANTIATE_TEST_SUITE_P(
    Classes, ReplyFaults,
    ::testing::Values(
        TFaultCase{"HttpError500", J{{"kind", "http_status"}, {"status", 500}},
                   "THttpOpenAPI.HttpUpLoad: The requested URL returned error: 500", true},
        TFaultCase{"HttpErrorShowsAnEmptyReply", J{{"kind", "http_status"}, {"status", 400}}, "心跳回复JSON: \r\r", true},
        TFaultCase{"HttpErrorReachesTheCheckAsEmpty", J{{"kind", "http_status"}, {"status", 502}},
                   "THttpOpenAPI.JsonAnalForCom:待解析的回复JSON(AsResJson)为空", true},
        TFaultCase{"NotJson", J{{"kind", "not_json"}}, "心跳回复JSON: \r<html>", false},
        TFaultCase{"Array", J{{"kind", "array"}}, "THttpOpenAPI.KeepLive: ", false},
        TFaultCase{"Code500", J{{"kind", "code"}, {"code", 500}}, "心跳回复JSON: \r{\"code\":500", false},
        TFaultCase{"CodeAsString", J{{"kind", "code_string"}}, "心跳回复JSON: \r{\"code\":\"200\"", false},
        TFaultCase{"EmptyBody", J{{"kind", "empty"}}, "THttpOpenAPI.JsonAnalForCom:待解析的回复JSON(AsResJson)为空", true},
        TFaultCase{"Huge", J{{"kind", "huge"}, {"size", 8 << 20}}, "THttpOpenAPI.HttpUpLoad: reply larger than", false},
        TFaultCase{"TooDeep", J{{"kind", "body"}, {"body", std::string(300000, '[')}}, "心跳回复JSON: \r[[[", false},
        TFaultCase{"SlowerThanTheReadTimeOut", J{{"kind", "delay"}, {"delay_ms", 13000}},
                   "THttpOpenAPI.HttpUpLoad: Read timed out after 10000 ms", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A client whose server is not the one the fixture started.
class TransportFaults : public OpenApiTest {
 protected:
  bool KeepLiveAgainst(const std::string& baseUrl, const std::string& caFile) {
    TAgentSettings s = Settings();
    s.BaseUrl = baseUrl;
    s.CaFile = caFile;
    THttpOpenApi api(s);
    return api.KeepLive();
  }
};

TEST_F(TransportFaults, NothingListening) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  EXPECT_FALSE(KeepLiveAgainst("https://127.0.0.1:" + std::to_string(port), FCloud->CaFile()));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetServiceTime: "));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.HttpUpLoad: "));
  EXPECT_TRUE(FLog.HasMessage("心跳回复JSON: \r\r"));
}

TEST_F(TransportFaults, UntrustedCertificateGetsNoRequestBody) {
  TDevCloudPeer stranger;  // its own CA, which this client does not trust
  EXPECT_FALSE(KeepLiveAgainst(stranger.BaseUrl(), FCloud->CaFile()));
  EXPECT_FALSE(KeepLiveAgainst(stranger.BaseUrl(), ""));  // nor do the system roots
  EXPECT_EQ(stranger.Requests().size(), 0u);
  EXPECT_EQ(FLog.CountStarting("THttpOpenAPI.HttpUpLoad: "), 2u);
}

TEST_F(TransportFaults, HostNameMustMatchTheCertificate) {
  TDevCloudPeer elsewhere({"--server-names", "cloud.example.invalid"});
  EXPECT_FALSE(KeepLiveAgainst(elsewhere.BaseUrl(), elsewhere.CaFile()));
  EXPECT_EQ(elsewhere.Requests().size(), 0u);
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.HttpUpLoad: "));
}

TEST_F(TransportFaults, PlainHttpIsRefused) {
  EXPECT_FALSE(KeepLiveAgainst("http://127.0.0.1:" + std::to_string(FCloud->HttpsPort()), FCloud->CaFile()));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.HttpUpLoad: "));
  EXPECT_EQ(FCloud->Requests().size(), 0u);
}

TEST_F(TransportFaults, FrozenServerIsLeftAfterTheConnectTimeOut) {
  TDevCloudPeer frozen;
  // The kernel still accepts connections for a frozen process; the TLS handshake never gets an answer.
  ASSERT_TRUE(frozen.Suspend());
  EXPECT_FALSE(KeepLiveAgainst(frozen.BaseUrl(), frozen.CaFile()));
  ASSERT_TRUE(frozen.Resume());
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetServiceTime: "));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.HttpUpLoad: "));
  EXPECT_EQ(frozen.Requests().size(), 0u) << FLog.Text() << frozen.Output();
}

}  // namespace
}  // namespace zel::test
