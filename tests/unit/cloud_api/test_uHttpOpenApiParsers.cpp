// Reply checks and parsers of the Open API client on reply texts, without a network: what counts as success,
// what fills a record, which lines reach the log, and that secrets do not.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "agent/cloud_api/uHttpOpenApi.h"
#include "agent/cloud_api/uOpenApiCipher.h"
#include "tests/support/uLogCapture.h"

namespace zel {
namespace {

TAgentSettings Settings() {
  TAgentSettings s;
  s.BaseUrl = "https://127.0.0.1:9";
  s.Key = "0123456789abcdef";
  s.IV = "fedcba9876543210";
  return s;
}

// A reply carrying `json` as enciphered link data (the cipher's line breaks escaped as JSON requires).
std::string LinkReply(const std::string& json) {
  TJson r = {{"code", 200},
             {"data", {{"link_info", EncryptContext(json, "0123456789abcdef", MakeAESBuffer("fedcba9876543210"))}}}};
  return JsonToText(r);
}

struct TComCase {
  const char* Name;
  const char* Reply;
  bool Ok;
};
// Test names in CTest show the case name, not the bytes of the case.
void PrintTo(const TComCase& c, std::ostream* os) { *os << c.Name; }


class CommonCheck : public ::testing::TestWithParam<TComCase> {};

TEST_P(CommonCheck, OnlyTheNumber200Succeeds) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  EXPECT_EQ(api.JsonAnalForCom(GetParam().Reply), GetParam().Ok);
  EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Replies, CommonCheck,
                         ::testing::Values(TComCase{"Number200", R"({"code":200,"msg":"ok","data":{}})", true},
                                           TComCase{"Float200", R"({"code":200.0})", true},
                                           TComCase{"String200", R"({"code":"200","msg":"ok"})", false},
                                           TComCase{"Missing", R"({"msg":"no code"})", false},
                                           TComCase{"Code500", R"({"code":500})", false},
                                           TComCase{"Null", R"({"code":null})", false},
                                           TComCase{"Html", "<html>502</html>", false},
                                           TComCase{"CutShort", R"({"code":200)", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CommonCheckEdges, EmptyReplyIsLoggedAndArrayIsTheCallersError) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  EXPECT_FALSE(api.JsonAnalForCom(""));
  EXPECT_TRUE(log.HasMessage("THttpOpenAPI.JsonAnalForCom:待解析的回复JSON(AsResJson)为空"));
  EXPECT_THROW(api.JsonAnalForCom(R"([{"code":200}])"), std::runtime_error);
}

TEST(ReplyParsers, EmptyReplyWritesTheParsersOwnLine) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  TMqttInfo m;
  TQiniuInfo q;
  TUpgrdPackInfo u;
  TWallpaperInfo w;
  EXPECT_FALSE(api.JsonAnalForMqttInfoReq("", m));
  EXPECT_FALSE(api.JsonAnalForQiniuTokenReq("", q));
  EXPECT_FALSE(api.JsonAnalForUpgrdPackReq("", u));
  EXPECT_FALSE(api.JsonAnalForSourReq("", w));
  for (const char* line : {"THttpOpenAPI.JsonAnalForMqttInfoReq: 待解析Mqtt链接信息的回复JSON(AsResJson)为空",
                           "THttpOpenAPI.JsonAnalForQiniuTokenReq: 待解析的七牛云Token回复JSON(AsResJson)为空",
                           "THttpOpenAPI.JsonAnalForUpgrdPackReq: 待解析的更新包请求回复JSON(AsResJson)为空",
                           "THttpOpenAPI.JsonAnalForSourReq: 待解析的系统定制资源文件地址JSon(AsResJson)为空"})
    EXPECT_TRUE(log.HasMessage(line)) << line;
}

TEST(ReplyParsers, NonObjectRepliesAreTheCallersErrorAndInvalidTextIsQuiet) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  TUpgrdPackInfo u;
  EXPECT_THROW(api.JsonAnalForUpgrdPackReq("[1,2]", u), std::runtime_error);
  EXPECT_THROW(api.JsonAnalForUpgrdPackReq("\"text\"", u), std::runtime_error);
  EXPECT_FALSE(api.JsonAnalForUpgrdPackReq("{oops", u));
  EXPECT_EQ(log.Text(), "");
}

TEST(ReplyParsers, UpgradeOfferWithAnEmptyDataObjectIsStillASuccess) {
  THttpOpenApi api(Settings());
  TUpgrdPackInfo u{"old", "old", "old", "old", 7, "old"};
  EXPECT_TRUE(api.JsonAnalForUpgrdPackReq(R"({"code":200,"data":{}})", u));
  EXPECT_EQ(u.MsgSign, "");
  EXPECT_EQ(u.filesUrl, "");
  EXPECT_EQ(u.status, "");
  EXPECT_EQ(u.version, "");
  EXPECT_EQ(u.isforce, 0);
  EXPECT_EQ(u.sNotes, "");
}

TEST(ReplyParsers, UpgradeOfferFields) {
  THttpOpenApi api(Settings());
  TUpgrdPackInfo u;
  const char* reply = R"({"code":200,"msg":"","data":{"message_sign":"m-1","command":{"ota":{"status":1000,
      "name":"1.0.6","filePath":"https:\/\/h\/p.zip","isforce":1,"release_notes":"修复"}}}})";
  ASSERT_TRUE(api.JsonAnalForUpgrdPackReq(reply, u));
  EXPECT_EQ(u.MsgSign, "m-1");
  EXPECT_EQ(u.status, "1000");  // a number is read as its text
  EXPECT_EQ(u.version, "1.0.6");
  EXPECT_EQ(u.filesUrl, "https://h/p.zip");
  EXPECT_EQ(u.isforce, 1);
  EXPECT_EQ(u.sNotes, "修复");
  // "isforce" must be a number.
  ASSERT_TRUE(api.JsonAnalForUpgrdPackReq(R"({"code":200,"data":{"command":{"ota":{"isforce":"1"}}}})", u));
  EXPECT_EQ(u.isforce, 0);
}

TEST(ReplyParsers, WallpaperIsAlwaysReadUnderCustomWallpaper) {
  THttpOpenApi api(Settings());
  TWallpaperInfo w;
  ASSERT_TRUE(api.JsonAnalForSourReq(R"({"code":200,"data":{"message_sign":"s","command":{"custom_wallpaper":
      {"status":2,"files":"https://h/w.jpg","md5":"ABC"},"other":{"files":"x"}}}})", w));
  EXPECT_EQ(w.MsgSign, "s");
  EXPECT_EQ(w.status, 2);
  EXPECT_EQ(w.filesUrl, "https://h/w.jpg");
  EXPECT_EQ(w.md5, "ABC");
  ASSERT_TRUE(api.JsonAnalForSourReq(R"({"code":200,"data":{"command":{"custom_wallpaper":{"status":"2"}}}})", w));
  EXPECT_EQ(w.status, 0);
}

TEST(ReplyParsers, CodeOtherThan200LeavesTheRecordEmptyWithoutALogLine) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  TQiniuInfo q{"stale-token", "stale-url"};
  EXPECT_FALSE(api.JsonAnalForQiniuTokenReq(R"({"code":500,"data":{"token":"t","url":"u"}})", q));
  EXPECT_EQ(q.toekn, "");
  EXPECT_EQ(q.url, "");
  EXPECT_TRUE(api.JsonAnalForQiniuTokenReq(R"({"code":200,"data":{"token":"t","url":"u"}})", q));
  EXPECT_EQ(q.toekn, "t");
  EXPECT_EQ(q.url, "u");
  EXPECT_EQ(log.Text(), "");
}

TEST(ReplyParsers, MqttLinkDataIsDecipheredAndThePasswordStaysOutOfTheLog) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  std::vector<std::string> observed;
  api.SetOnHttpRevEvent([&](const std::string& s) { observed.push_back(s); });
  TMqttInfo m;
  const std::string reply =
      LinkReply(R"({"url":"tcp://broker.local","port":1883,"username":"dev","password":"S3cr3t!"})");
  ASSERT_TRUE(api.JsonAnalForMqttInfoReq(reply, m));
  EXPECT_EQ(m.url, "tcp://broker.local");
  EXPECT_EQ(m.port, "1883");
  EXPECT_EQ(m.username, "dev");
  EXPECT_EQ(m.password, "S3cr3t!");
  const std::string line = "Mqtt-> 链接信息解析成功: url:tcp://broker.local port:1883 username:dev\r";
  EXPECT_TRUE(log.HasMessage(line));
  EXPECT_EQ(observed, std::vector<std::string>{line});
  EXPECT_EQ(log.Text().find("S3cr3t!"), std::string::npos);
}

TEST(ReplyParsers, MqttLinkDataThatIsNoObject) {
  test::TLogCapture log;
  THttpOpenApi api(Settings());
  TMqttInfo m;
  // Does not decipher to JSON: false, and no line of the parser.
  EXPECT_FALSE(api.JsonAnalForMqttInfoReq(R"({"code":200,"data":{"link_info":"AAAAAAAAAAAAAAAAAAAAAA=="}})", m));
  EXPECT_FALSE(api.JsonAnalForMqttInfoReq(R"({"code":200,"data":{}})", m));
  EXPECT_EQ(log.Text(), "");
  // Deciphers to JSON that is not an object: the parser's own error line.
  EXPECT_FALSE(api.JsonAnalForMqttInfoReq(LinkReply("[1,2]"), m));
  EXPECT_TRUE(log.HasMessageStarting("THttpOpenAPI.JsonAnalForMqttInfoReq: "));
  EXPECT_EQ(m.url, "");
}

TEST(ReplyParsers, SecretsAreEmptiedForTheLog) {
  EXPECT_EQ(THttpOpenApi::MaskSecrets(R"({"code":200,"msg":"ok","data":{"token":"a:b\/c","url":"https://u"}})"),
            R"({"code":200,"msg":"ok","data":{"token":"","url":"https:\/\/u"}})");
  EXPECT_EQ(THttpOpenApi::MaskSecrets(R"({"code":200,"msg":"ok","data":{"link_info":"q83vEjRWeJA="}})"),
            R"({"code":200,"msg":"ok","data":{"link_info":""}})");
  EXPECT_EQ(THttpOpenApi::MaskSecrets(R"({"code":200,"data":{"link_info":{"password":"p"},"token":7}})"),
            R"({"code":200,"data":{"link_info":"","token":""}})");
  for (const char* asIs : {"", "not json", R"({"code":200,"data":{"url":"x"}})", R"([{"data":{"token":"t"}}])"})
    EXPECT_EQ(THttpOpenApi::MaskSecrets(asIs), asIs);
}

}  // namespace
}  // namespace zel
