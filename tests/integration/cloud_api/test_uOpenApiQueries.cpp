// Service queries and the command reply against the development cloud: request members, parsed records, and
// the secrets that must stay out of the log.
#include "agent/base/uSysHelpers.h"
#include "tests/integration/cloud_api/uOpenApiFixture.h"

namespace zel::test {
namespace {

namespace p = openapi_path;

TEST_F(OpenApiTest, MqttLinkDataArrivesAndThePasswordIsNotLogged) {
  FCloud->SetAnswer("mqtt", {{"url", "tcp://broker.test"}, {"port", 1883}, {"username", "term"}, {"password", "Pw/9!x"}});
  TMqttInfo m;
  ASSERT_TRUE(FApi->GetMqttInfo(m));
  EXPECT_EQ(m.url, "tcp://broker.test");
  EXPECT_EQ(m.port, "1883");  // a number in the link data is read as its text
  EXPECT_EQ(m.username, "term");
  EXPECT_EQ(m.password, "Pw/9!x");
  EXPECT_TRUE(FLog.HasMessage("Mqtt-> 链接信息解析成功: url:tcp://broker.test port:1883 username:term\r"));
  EXPECT_TRUE(FLog.HasMessageStarting("Mqtt-> 信息获取请求JSON: \r" + Url(p::kMqttServer) + "\r"));
  EXPECT_TRUE(FLog.HasMessageStarting("Mqtt-> 信息获取请求回复JSON: \r"));
  const std::string log = FLog.Text();
  EXPECT_EQ(log.find("Pw/9!x"), std::string::npos);
  EXPECT_EQ(log.find("Pw\\/9!x"), std::string::npos);
  // The link data itself gives the password to anyone holding the fleet's key: it is logged blanked.
  EXPECT_NE(log.find(R"("data":{"link_info":""})"), std::string::npos);
  EXPECT_EQ(OnlyBody(p::kMqttServer).size(), 3u);  // the envelope alone
}

TEST_F(OpenApiTest, MqttLinkDataThatDoesNotDecipherFails) {
  FCloud->SetAnswer("mqtt", {{"link_info", "bm90IGVuY2lwaGVyZWQ="}});
  TMqttInfo m;
  EXPECT_FALSE(FApi->GetMqttInfo(m));
  EXPECT_EQ(m.url, "");
  EXPECT_FALSE(FLog.HasMessageStarting("THttpOpenAPI.JsonAnalForMqttInfoReq"));
  EXPECT_FALSE(FLog.HasMessageStarting("THttpOpenAPI.GetMqttInfo"));
}

TEST_F(OpenApiTest, QiniuTokensArriveButNeverReachTheLog) {
  FCloud->SetAnswer("qiniu_tmp", {{"token", "TMP:sig/na=ture"}, {"url", "https://up.example/tmp"}});
  FCloud->SetAnswer("qiniu_permanent", {{"token", "PERM:sig/na=ture"}, {"url", "https://up.example/perm"}});
  std::vector<std::string> observed;
  FApi->SetOnHttpRevEvent([&](const std::string& s) { observed.push_back(s); });
  TQiniuInfo tmp, perm;
  ASSERT_TRUE(FApi->GetQiniuTmpToken(tmp));
  ASSERT_TRUE(FApi->GetQiniuPermanentToken(perm));
  EXPECT_EQ(tmp.toekn, "TMP:sig/na=ture");
  EXPECT_EQ(tmp.url, "https://up.example/tmp");
  EXPECT_EQ(perm.toekn, "PERM:sig/na=ture");
  const std::string log = FLog.Text();
  for (const char* secret : {"sig/na=ture", "sig\\/na=ture"}) EXPECT_EQ(log.find(secret), std::string::npos);
  for (const auto& s : observed) EXPECT_EQ(s.find("na=ture"), std::string::npos);
  const std::string shown = R"({"code":200,"msg":"success","data":{"token":"","url":"https:\/\/up.example\/tmp"}})";
  EXPECT_TRUE(FLog.HasMessage("七牛云临时Token回复JSON：\r" + shown + "\r"));
  EXPECT_TRUE(FLog.HasMessageStarting("七牛云临时Token请求JSON：\r"));
  EXPECT_TRUE(FLog.HasMessageStarting("七牛云永久Token请求JSON：\r"));
  EXPECT_TRUE(FLog.HasMessageStarting("七牛云永久Token回复JSON：\r"));
  // The observer gets its own spelling of the reply label.
  ASSERT_EQ(observed.size(), 4u);
  EXPECT_EQ(observed[1], "七牛云临时Token回复JOSN：\r" + shown + "\r");
  EXPECT_EQ(observed[3].rfind("七牛云永久Token回复JOSN：\r", 0), 0u);
}

TEST_F(OpenApiTest, UpgradeRequestCarriesVersionDataAndReadsTheOffer) {
  TUpgrdPackInfo u;
  ASSERT_TRUE(FApi->GetUpgradePackMsgFormService(u));  // nothing on offer: success, empty record
  EXPECT_EQ(u.status, "");
  const TJsonValue vd = OnlyBody(p::kRequestUpgradePackage)["versionData"];
  std::vector<std::string> keys;
  for (auto it = vd.begin(); it != vd.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"operationSign", "sn", "version", "Windowsversion"}));
  EXPECT_EQ(vd["operationSign"], "ota");
  EXPECT_EQ(vd["sn"], kSn);
  EXPECT_EQ(vd["version"], "1.0.5");
  const std::string win = vd["Windowsversion"];
  // The machine's own generation: 7, 8, 10 or 11 on Windows, 0 on a system that is not Windows.
  EXPECT_EQ(win, std::to_string(GetWindowsVersion()));

  FCloud->SetAnswer("upgrade", {{"message_sign", "ota-77"},
                                {"command",
                                 {{"ota",
                                   {{"status", "1000"},
                                    {"name", "1.0.6"},
                                    {"filePath", "https://dl.example/ZelWinCloudService-1.0.6.zip"},
                                    {"isforce", 1},
                                    {"release_notes", "修复若干问题"}}}}}});
  ASSERT_TRUE(FApi->GetUpgradePackMsgFormService(u));
  EXPECT_EQ(u.MsgSign, "ota-77");
  EXPECT_EQ(u.status, "1000");
  EXPECT_EQ(u.version, "1.0.6");
  EXPECT_EQ(u.filesUrl, "https://dl.example/ZelWinCloudService-1.0.6.zip");
  EXPECT_EQ(u.isforce, 1);
  EXPECT_EQ(u.sNotes, "修复若干问题");
  EXPECT_TRUE(FLog.HasMessageStarting("ota升级包请求JSON: \r"));
  EXPECT_TRUE(FLog.HasMessageStarting("ota升级包请求回复JSON: \r"));
}

TEST_F(OpenApiTest, WallpaperIsReadUnderCustomWallpaperWhateverTheName) {
  FCloud->SetAnswer("wallpaper", {{"message_sign", "wp-1"},
                                  {"command",
                                   {{"custom_wallpaper",
                                     {{"status", 1}, {"files", "https://dl.example/w.jpg"}, {"md5", "0123abcd"}}}}}});
  for (const char* name : {"custom_wallpaper", "anything_else"}) {
    TWallpaperInfo w;
    ASSERT_TRUE(FApi->GetSourAddr(name, w)) << name;
    EXPECT_EQ(w.MsgSign, "wp-1");
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.filesUrl, "https://dl.example/w.jpg");
    EXPECT_EQ(w.md5, "0123abcd");
  }
  EXPECT_EQ(FCloud->Terminal(kSn)["custom_requests"].dump(), R"(["custom_wallpaper","anything_else"])");
  EXPECT_TRUE(FLog.HasMessageStarting("系统定制资源请求JSON: \r"));
}

TEST_F(OpenApiTest, CommandReplyIsRecordedByTheCloud) {
  ASSERT_TRUE(FApi->ReplyMessage("sign-1", 1, "音量设置成功 /ok"));
  ASSERT_TRUE(FApi->ReplyMessage("sign-2", 2, "not supported"));
  const std::string raw = FCloud->Requests(p::kReplyCommand)[0]["body"];
  EXPECT_NE(raw.find(R"("message_sign":"sign-1","Reply":{"Status":1,"message":"音量设置成功 \/ok"}})"),
            std::string::npos)
      << raw;
  const TJsonValue replies = FCloud->Terminal(kSn)["replies"];
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1]["message_sign"], "sign-2");
  EXPECT_EQ(replies[1]["Status"], 2);
  EXPECT_TRUE(FLog.HasMessageStarting("回复指令请求JSON：\r"));
  EXPECT_TRUE(FLog.HasMessageStarting("回复指令回复JSON：\r"));
}

// The rollback report rides on the first reply the cloud accepts: a refused one keeps it for the next.
TEST_F(OpenApiTest, ReplyNoteWaitsForAReplyTheCloudAccepts) {
  int delivered = 0;
  FApi->SetNextReplyNote("已回滚到版本1.0.5", [&] { ++delivered; });
  FCloud->Fault({{"path", p::kReplyCommand}, {"kind", "code"}, {"code", 500}, {"count", 1}});
  EXPECT_FALSE(FApi->ReplyMessage("sign-1", 1, "first"));
  EXPECT_EQ(delivered, 0);
  ASSERT_TRUE(FApi->ReplyMessage("sign-2", 1, "second"));
  ASSERT_TRUE(FApi->ReplyMessage("sign-3", 1, ""));
  EXPECT_EQ(delivered, 1);
  const TJsonValue replies = FCloud->Terminal(kSn)["replies"];
  ASSERT_EQ(replies.size(), 2u) << replies.dump();
  EXPECT_EQ(replies[0]["message"], "已回滚到版本1.0.5；second");
  EXPECT_EQ(replies[1]["message"], "");
}

TEST_F(OpenApiTest, QueryFailuresLeaveTheRecordEmpty) {
  FCloud->Fault({{"path", p::kRequestUpgradePackage}, {"kind", "code"}, {"code", 500}, {"count", 1}});
  FCloud->SetAnswer("upgrade", {{"message_sign", "x"}});
  TUpgrdPackInfo u;
  u.MsgSign = "left over";
  EXPECT_FALSE(FApi->GetUpgradePackMsgFormService(u));
  EXPECT_EQ(u.MsgSign, "");
  EXPECT_FALSE(FLog.HasMessageStarting("THttpOpenAPI.JsonAnalForUpgrdPackReq"));

  FCloud->Fault({{"path", p::kQiniuTmpToken}, {"kind", "array"}, {"count", 1}});
  TQiniuInfo q;
  EXPECT_FALSE(FApi->GetQiniuTmpToken(q));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetQiniuTokenFormService: "));

  FCloud->Fault({{"path", p::kAskCustomized}, {"kind", "http_status"}, {"status", 404}, {"count", 1}});
  TWallpaperInfo w;
  EXPECT_FALSE(FApi->GetSourAddr("custom_wallpaper", w));
  EXPECT_TRUE(FLog.HasMessage("THttpOpenAPI.JsonAnalForSourReq: 待解析的系统定制资源文件地址JSon(AsResJson)为空"));
  EXPECT_TRUE(FLog.HasMessage("系统定制资源请求回复JSON: \r\r"));

  FCloud->Fault({{"path", p::kMqttServer}, {"kind", "array"}, {"count", 1}});
  TMqttInfo m;
  EXPECT_FALSE(FApi->GetMqttInfo(m));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetMqttInfo: "));

  FCloud->Fault({{"path", p::kRequestUpgradePackage}, {"kind", "array"}, {"count", 1}});
  EXPECT_FALSE(FApi->GetUpgradePackMsgFormService(u));
  EXPECT_TRUE(FLog.HasMessageStarting("THttpOpenAPI.GetUpgradePackageFormService: "));
}

TEST_F(OpenApiTest, MembersOfUnexpectedTypesReadAsEmpty) {
  FCloud->Fault({{"kind", "wrong_types"}});
  TUpgrdPackInfo u;
  EXPECT_TRUE(FApi->GetUpgradePackMsgFormService(u));
  EXPECT_EQ(u.status, "3");     // a number still reads as text
  EXPECT_EQ(u.version, "");     // null
  EXPECT_EQ(u.filesUrl, "1.5");
  EXPECT_EQ(u.isforce, 0);      // "1" is not a number
  EXPECT_EQ(u.sNotes, "");      // an array
  EXPECT_EQ(u.MsgSign, "");     // a Boolean
  TWallpaperInfo w;
  EXPECT_TRUE(FApi->GetSourAddr("custom_wallpaper", w));
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.filesUrl, "");
  TQiniuInfo q;
  EXPECT_TRUE(FApi->GetQiniuTmpToken(q));
  EXPECT_EQ(q.toekn, "");
  TMqttInfo m;
  EXPECT_FALSE(FApi->GetMqttInfo(m));  // link_info is a number: nothing to decipher
}

}  // namespace
}  // namespace zel::test
