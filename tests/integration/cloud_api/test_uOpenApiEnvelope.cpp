// The request envelope against the development cloud: member order, compact text, token checked by the cloud
// and by openssl, the time stamp and its fall-back, the log lines, concurrency and the abort at shutdown.
#include <atomic>
#include <functional>
#include <thread>

#include "agent/cloud_api/uTrel_JSON.h"
#include "tests/integration/cloud_api/uOpenApiFixture.h"
#include "tests/support/uWaitUntil.h"

namespace zel::test {
namespace {

struct TOperation {
  const char* Path;
  std::function<bool(THttpOpenApi&)> Run;
};

std::vector<TOperation> EveryPostOperation() {
  namespace p = openapi_path;
  TEquipInfo e;
  e.SoftwareVersion = "1.0.5";
  TParaminfo pi;
  pi.resolution = "1920x1080";
  TNetWorkinfo ni;
  TAppInfo app;
  app.PackageNames = "zel/app";
  return {
      {p::kUploadStatus, [](THttpOpenApi& a) { return a.KeepLive(); }},
      {p::kEquipmentInfo, [e](THttpOpenApi& a) { return a.UpEquipInfo(e); }},
      {p::kAttributeInfo, [pi, ni](THttpOpenApi& a) { return a.UpPhyModel(pi, ni); }},
      {p::kLbsCoordinate, [](THttpOpenApi& a) { return a.UpWlanInfoArr({{"aa:bb:cc:dd:ee:ff", "-40"}}); }},
      {p::kAppReporting, [app](THttpOpenApi& a) { return a.UpAppInfo({app}, "checkApp"); }},
      {p::kUploadAiIdentifyFile, [](THttpOpenApi& a) { return a.UpAiIdentifyFileQiniuUrl("https://q/x.zip", "3"); }},
      {p::kQiniuTmpToken, [](THttpOpenApi& a) { TQiniuInfo q; return a.GetQiniuTmpToken(q); }},
      {p::kQiniuPermanentToken, [](THttpOpenApi& a) { TQiniuInfo q; return a.GetQiniuPermanentToken(q); }},
      {p::kMqttServer, [](THttpOpenApi& a) { TMqttInfo m; return a.GetMqttInfo(m); }},
      {p::kRequestUpgradePackage, [](THttpOpenApi& a) { TUpgrdPackInfo u; return a.GetUpgradePackMsgFormService(u); }},
      {p::kAskCustomized, [](THttpOpenApi& a) { TWallpaperInfo w; return a.GetSourAddr("custom_wallpaper", w); }},
      {p::kReplyCommand, [](THttpOpenApi& a) { return a.ReplyMessage("sign/1", 1, "ok"); }},
  };
}

TEST_F(OpenApiTest, EveryPostStartsWithTheEnvelopeAndItsTokenVerifies) {
  for (const auto& op : EveryPostOperation()) EXPECT_TRUE(op.Run(*FApi)) << op.Path;
  const TJsonValue requests = FCloud->Requests();
  size_t posts = 0;
  std::string previous;
  for (const auto& r : requests) {
    const std::string path = r["path"];
    if (r["method"] == "GET") {
      EXPECT_EQ(path, openapi_path::kServerTime);
      previous = path;
      continue;
    }
    ++posts;
    SCOPED_TRACE(path);
    EXPECT_EQ(previous, openapi_path::kServerTime);  // each POST is preceded by its own time query
    previous = path;
    EXPECT_TRUE(r["envelope_ok"].get<bool>()) << r["verdict"];
    EXPECT_TRUE(r["envelope_order"].get<bool>());
    EXPECT_EQ(r["content_type"], "application/json; charset=utf-8");
    const std::string raw = r["body"];
    TJson body;
    ASSERT_TRUE(JsonTryParse(raw, body));
    auto it = body.begin();
    EXPECT_EQ(it.key(), "deviceId");
    EXPECT_EQ((++it).key(), "gmtCreate");
    EXPECT_EQ((++it).key(), "encryption");
    // Compact, with "\/": writing the parsed body again gives the same bytes.
    EXPECT_EQ(JsonToText(body), raw);
    const std::string expected = std::string(kSn) + std::to_string(body["gmtCreate"].get<int64_t>());
    EXPECT_EQ(OpensslDecryptToken(body["encryption"], TDevCloudPeer::Key(), TDevCloudPeer::IV()), expected);
  }
  EXPECT_EQ(posts, 12u);
}

TEST_F(OpenApiTest, RequestAndReplyLinesCarryLabelUrlBodyAndReply) {
  std::vector<std::string> observed;
  FApi->SetOnHttpRevEvent([&](const std::string& s) { observed.push_back(s); });
  ASSERT_TRUE(FApi->KeepLive());
  const TJsonValue rec = FCloud->Requests(openapi_path::kUploadStatus).at(0);
  const std::string request = "心跳请求JSON: \r" + Url(openapi_path::kUploadStatus) + "\r" + rec["body"].get<std::string>();
  const std::string reply = "心跳回复JSON: \r" + rec["reply"].get<std::string>() + "\r";
  EXPECT_TRUE(FLog.HasMessage(request));
  EXPECT_TRUE(FLog.HasMessage(reply));
  EXPECT_EQ(observed, (std::vector<std::string>{request, reply}));
  EXPECT_NE(rec["body"].get<std::string>().find(R"("status":1)"), std::string::npos);
}

TEST_F(OpenApiTest, FailingTimeQueryStampsTheRequestWithTheLocalClock) {
  FCloud->Fault({{"path", openapi_path::kServerTime}, {"kind", "http_status"}, {"status", 503}});
  const int64_t before = UnixNow();
  EXPECT_TRUE(FApi->KeepLive());
  const int64_t after = UnixNow();
  const TJsonValue body = OnlyBody(openapi_path::kUploadStatus);
  EXPECT_GE(body["gmtCreate"].get<int64_t>(), before);
  EXPECT_LE(body["gmtCreate"].get<int64_t>(), after);
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetServiceTime: "));
}

TEST_F(OpenApiTest, TimeReplyThatIsNoJsonFallsBackWithoutALogLine) {
  FCloud->Fault({{"path", openapi_path::kServerTime}, {"kind", "not_json"}});
  EXPECT_EQ(FApi->GetServiceTime(), 0);
  EXPECT_TRUE(FApi->KeepLive());
  EXPECT_FALSE(FLog.HasMessageStarting("THttpOpenAPI.GetServiceTime: "));
  FCloud->Delete("/control/faults");
  FCloud->Fault({{"path", openapi_path::kServerTime}, {"kind", "array"}});
  EXPECT_EQ(FApi->GetServiceTime(), 0);
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetServiceTime: "));
}

TEST_F(OpenApiTest, StampComesFromTheCloudClock) {
  FCloud->Put("/control/clock", {{"offset", 100000}});
  EXPECT_GE(FApi->GetServiceTime(), UnixNow() + 99000);
  EXPECT_TRUE(FApi->KeepLive());
  EXPECT_GE(OnlyBody(openapi_path::kUploadStatus)["gmtCreate"].get<int64_t>(), UnixNow() + 99000);
}

TEST_F(OpenApiTest, CloudRefusesAStaleStampAndAWrongKey) {
  // The local clock is far from the cloud's when the time query fails.
  FCloud->Put("/control/clock", {{"offset", 100000}});
  FCloud->Fault({{"path", openapi_path::kServerTime}, {"kind", "http_status"}, {"count", 1}});
  EXPECT_FALSE(FApi->KeepLive());
  EXPECT_EQ(FCloud->Requests(openapi_path::kUploadStatus).at(0)["verdict"], "gmtCreate is stale");

  TAgentSettings other = Settings();
  other.Key = "0000000000000000";
  THttpOpenApi wrongKey(other);
  EXPECT_FALSE(wrongKey.KeepLive());
  EXPECT_FALSE(FCloud->Requests(openapi_path::kUploadStatus).at(1)["envelope_ok"].get<bool>());
}

TEST_F(OpenApiTest, ConcurrentCallsEachMakeTheirOwnExchange) {
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) ok += FApi->KeepLive() ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 12);
  EXPECT_EQ(FCloud->Requests(openapi_path::kUploadStatus).size(), 12u);
}

TEST_F(OpenApiTest, ShutdownAbandonsAnExchangeInProgress) {
  FCloud->Fault({{"path", openapi_path::kUploadStatus}, {"kind", "delay"}, {"delay_ms", 60000}});
  std::stop_source stop;
  THttpOpenApi api(Settings(), stop.get_token());
  std::thread stopper([&] {
    // Stop once the request is with the cloud.
    zel::test::WaitUntil([&] { return FCloud->Output().find("fault: delay") != std::string::npos; });
    stop.request_stop();
  });
  EXPECT_FALSE(api.KeepLive());
  stopper.join();
  // Ended by the stop request, not by the read time-out.
  EXPECT_TRUE(FLog.HasMessage("THttpOpenAPI.HttpUpLoad: request abandoned: shutting down"));
  // Once stopped, nothing connects any more.
  const size_t seen = FCloud->Requests().size();
  EXPECT_FALSE(api.KeepLive());
  EXPECT_EQ(FCloud->Requests().size(), seen);
}

}  // namespace
}  // namespace zel::test
