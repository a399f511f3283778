// The cloud session with stand-in neighbours: loops and their flags, reachability transitions, the
// post-connect task, the MQTT connection attempt, the channel's events and an orderly destruction.
#include "agent/session/uCloudService.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <regex>
#include <thread>

#include "../commands/CommandFakes.h"
#include "SessionFakes.h"
#include "agent/cloud_api/uTrel_JSON.h"
#include "common/uGloType.h"
#include "platform/uMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"
#include "tests/support/uWaitUntil.h"

using namespace zel;
using namespace std::chrono_literals;

namespace {

using zel::test::WaitUntil;

class CloudService : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceData.SN = "ZEL123\"SN";
    FLoopThread = std::thread([this] { Loop.Run(); });
  }
  void TearDown() override {
    Session.reset();
    Loop.Quit();
    FLoopThread.join();
    DeviceData.SN.clear();
  }
  void Start(const std::function<void(TCloudServiceTiming&)>& adjust = {}) {
    TCloudServiceTiming t;
    t.Second = 5ms;
    t.ShortPause = 2ms;
    t.MqttReconnectPause = 1ms;
    t.DisconnectPause = 1ms;
    if (adjust) adjust(t);
    Session = std::make_unique<TCloudServiceClass>(TCloudServicePorts{Cloud, Info, Mqtt, Exec, Loop}, t);
    Session->SetserviceEnable(true);
  }
  int Count(const std::string& text) {
    auto m = Log.Messages();
    return static_cast<int>(std::count(m.begin(), m.end(), text));
  }
  bool WaitLine(const std::string& text, int times = 1) {
    return WaitUntil([&] { return Count(text) >= times; });
  }

  zel::test::TTempDir Dir;
  zel::test::TLogCapture Log{Dir.Path()};
  zel::test::TFakeSessionCloud Cloud;
  zel::test::TFakeInfo Info;
  zel::test::TFakeMqtt Mqtt;
  zel::test::TFakeCloud Replies;
  zel::test::TFakeApps Apps;
  platform::TMainLoop Loop;
  TOrdExutClass Exec{{Replies, Apps, Loop, nullptr, nullptr}};
  std::unique_ptr<TCloudServiceClass> Session;

 private:
  std::thread FLoopThread;
};

TEST_F(CloudService, WithoutNetworkOnlyTheNetworkCheckRuns) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Info.Checks >= 4; }));
  EXPECT_EQ(Cloud.KeepLives, 0);
  EXPECT_EQ(Cloud.PhyModels, 0);
  EXPECT_EQ(Cloud.MqttInfoQueries, 0);
  EXPECT_EQ(Count("网络重新连接!"), 0);
  EXPECT_EQ(Count("服务启动!"), 1);
}

TEST_F(CloudService, FirstReachableCheckStartsReportsChannelAndOneSync) {
  Info.Reachable = true;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Cloud.KeepLives >= 2 && Cloud.AppReports >= 1 && !Mqtt.CopyAttempts().empty(); }));
  ASSERT_TRUE(WaitLine("线程终止！一次性数据更新完毕!"));
  EXPECT_EQ(Cloud.EquipReports, 1);
  EXPECT_EQ(Cloud.WlanReports, 1);
  EXPECT_EQ(Count("网络重新连接!"), 1);

  // The task's texts, in order, then the elapsed time.
  auto m = Log.Messages();
  std::vector<std::string> seq;
  for (auto& l : m)
    if (l == "检查AI识别库状态完毕!" || l == "检查版本更新完毕!" || l == "系统定制数据同步完毕!" ||
        l == "线程终止！一次性数据更新完毕!" || l.rfind("联网后同步数据任务耗时  ", 0) == 0)
      seq.push_back(l.rfind("联网后同步数据任务耗时", 0) == 0 ? "elapsed" : l);
  EXPECT_EQ(seq, (std::vector<std::string>{"检查AI识别库状态完毕!", "检查版本更新完毕!", "系统定制数据同步完毕!",
                                            "线程终止！一次性数据更新完毕!", "elapsed"}));
  // Steps 3, 4 and 5 ran against the cloud: the AI library state, the upgrade check and the wallpaper, each
  // answered under an empty sign.
  auto replies = Replies.Snapshot();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].Sign, "");
  EXPECT_EQ(replies[0].Message.rfind("AI库状态同步：", 0), 0u) << replies[0].Message;
  EXPECT_EQ(std::vector<zel::test::TReply>(replies.begin() + 1, replies.end()),
            (std::vector<zel::test::TReply>{{"", 2, "终端服务更新：请求软件更新包交互失败, 终止软件更新"},
                                            {"", 2, "云端壁纸下载：壁纸获取通信交互失败，更新壁纸终止"}}));
  bool elapsedFormat = std::any_of(m.begin(), m.end(), [](auto& l) {
    return std::regex_match(l, std::regex("联网后同步数据任务耗时  [0-9]+  毫秒"));
  });
  EXPECT_TRUE(elapsedFormat);
}

TEST_F(CloudService, LosingAndRegainingTheNetwork) {
  Info.Reachable = true;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Cloud.KeepLives >= 1; }));
  Info.Reachable = false;
  ASSERT_TRUE(WaitLine("网络断开!"));
  ASSERT_TRUE(WaitUntil([&] { return !Session->IsConntToInt(); }));
  int before = Cloud.KeepLives;
  Info.Reachable = true;
  ASSERT_TRUE(WaitLine("网络重新连接!", 2));
  // The heartbeat loop leaves its idle pause and beats again at once.
  ASSERT_TRUE(WaitUntil([&] { return Cloud.KeepLives > before; }));
  ASSERT_TRUE(WaitLine("线程终止！一次性数据更新完毕!", 2));
}

TEST_F(CloudService, AFlapWhileTheSyncRunsStartsNoSecondSync) {
  Cloud.Hold(true);  // the task stays in its equipment report
  Info.Reachable = true;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Cloud.EquipReports == 1; }));
  Info.Reachable = false;
  ASSERT_TRUE(WaitLine("网络断开!"));
  Info.Reachable = true;
  ASSERT_TRUE(WaitLine("已有联网后同步数据任务正在执行,退出"));
  Cloud.Hold(false);
  ASSERT_TRUE(WaitLine("线程终止！一次性数据更新完毕!"));
  EXPECT_EQ(Cloud.EquipReports, 1);
}

TEST_F(CloudService, AnUploadErrorIsReportedAndTheLoopGoesOn) {
  Cloud.PhyModelError = true;
  Info.Reachable = true;
  Start();
  ASSERT_TRUE(WaitLine("ChangeInfoThreadProc 异常: boom", 2));
  EXPECT_GE(Cloud.PhyModels, 2);
}

TEST_F(CloudService, BrokerUrlsPortsAndWill) {
  const std::vector<std::pair<std::string, std::string>> hosts = {
      {"tcp://broker.example:1883", "broker.example:1883"}, {"broker.example", "broker.example"}, {"", ""},
      {"a://b://c", "b"}, {"mqtt://h/path", "h/path"}, {"://x", "x"}};
  for (auto& [url, host] : hosts) EXPECT_EQ(TCloudServiceClass::HostOfUrl(url), host) << url;
  // The scheme chooses the transport; the host text above keeps no trace of it.
  const std::vector<std::pair<std::string, bool>> transports = {
      {"ssl://h", true},   {"mqtts://h:8883", true}, {"tls://h", true},  {"SSL://h", true},    {"tcp://h", false},
      {"h", false},        {"", false},              {"mqtt://h", false}, {"ws://h", false},  {"h/ssl://x", false}};
  for (auto& [url, tls] : transports) EXPECT_EQ(TCloudServiceClass::TlsOfUrl(url), tls) << url;
  EXPECT_EQ(TCloudServiceClass::PortOfText("1883"), 1883);
  EXPECT_EQ(TCloudServiceClass::PortOfText("+8883"), 8883);
  for (auto* bad : {"", "abc", "18 83", "-1", "1883.0", "65536", "99999999999999999999"})
    EXPECT_THROW(TCloudServiceClass::PortOfText(bad), std::invalid_argument) << bad;
  // The will is JSON whatever the serial number holds.
  const std::pair<std::string, std::string> wills[] = {
      {"ZEL123", R"({"deviceId":"ZEL123","type":"offline_status","data":"1"})"},
      {"A\"B", R"({"deviceId":"A\"B","type":"offline_status","data":"1"})"},
      {"A\"B\\C", R"({"deviceId":"A\"B\\C","type":"offline_status","data":"1"})"},
  };
  for (auto& [sn, will] : wills) {
    EXPECT_EQ(TCloudServiceClass::WillText(sn), will) << sn;
    TJson parsed;
    ASSERT_TRUE(JsonTryParse(TCloudServiceClass::WillText(sn), parsed)) << sn;
    EXPECT_EQ(JsonGetStr(parsed, {"deviceId"}), sn);
  }
}

TEST_F(CloudService, ConnectionAttempts) {
  Start();  // no network: the loops leave the channel alone
  ASSERT_FALSE(Session->ConnectToMqtt());
  ASSERT_FALSE(Session->ConnectToMqtt());
  auto attempts = Mqtt.CopyAttempts();
  ASSERT_EQ(attempts.size(), 2u);
  for (auto& a : attempts) {
    EXPECT_EQ(a.HostName, "127.0.0.1:1883");
    EXPECT_EQ(a.HostPort, 1883);
    EXPECT_EQ(a.Username, "user");
    EXPECT_EQ(a.Password, "secret-pass");
    EXPECT_EQ(a.WillTopic, "equipment_active_publish_v1");
    EXPECT_EQ(a.WillMsg, "enc(" + TCloudServiceClass::WillText("ZEL123\"SN") + ")");
    EXPECT_TRUE(std::regex_match(a.ClientID, std::regex("MQTT_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << a.ClientID;
  }
  EXPECT_NE(attempts[0].ClientID, attempts[1].ClientID);
  EXPECT_EQ(Mqtt.Disconnects, 2);
  EXPECT_EQ(Count("Mqtt重新连接！"), 2);
  EXPECT_EQ(Count("Mqtt连接信息：url: 127.0.0.1:1883 port: 1883 username: user"), 2);
  EXPECT_EQ(Count("Mqtt传输方式：TCP（不加密）"), 2);
  for (auto& a : attempts) EXPECT_FALSE(a.Tls);
  EXPECT_EQ(Log.Text().find("secret-pass"), std::string::npos);

  Cloud.SetMqttInfo({}, false);
  EXPECT_FALSE(Session->ConnectToMqtt());
  EXPECT_EQ(Count("获取Mqtt链接信息失败!"), 1);
  auto m = Log.Messages();
  EXPECT_EQ(std::count_if(m.begin(), m.end(), [](auto& l) { return std::regex_match(l, std::regex("Mqtt重连耗时  [0-9]+  毫秒")); }),
            3);

  Mqtt.Connected = true;
  EXPECT_TRUE(Session->ConnectToMqtt());
  EXPECT_EQ(Count("Mqtt重新连接！"), 3) << "nothing is logged when connected";
}

TEST_F(CloudService, AnSslBrokerAddressAsksForTlsAndKeepsItsHostText) {
  Cloud.SetMqttInfo({"ssl://broker.example", "8883", "user", "secret-pass"}, true);
  Start();  // no network: the loops leave the channel alone
  ASSERT_FALSE(Session->ConnectToMqtt());
  auto attempts = Mqtt.CopyAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_TRUE(attempts[0].Tls);
  EXPECT_EQ(attempts[0].HostName, "broker.example");
  EXPECT_EQ(Count("Mqtt连接信息：url: broker.example port: 8883 username: user"), 1);
  EXPECT_EQ(Count("Mqtt传输方式：TLS（校验服务器证书与主机名）"), 1);

  // A long host and user name from the cloud are logged whole.
  const std::string host = std::string(300, 'h') + ".example", user = "用户" + std::string(300, 'u');
  Cloud.SetMqttInfo({"tcp://" + host, "1883", user, "p"}, true);
  ASSERT_FALSE(Session->ConnectToMqtt());
  EXPECT_EQ(Count("Mqtt连接信息：url: " + host + " port: 1883 username: " + user), 1);
}

TEST_F(CloudService, AHugeHostFromTheCloudIsLoggedCut) {
  const std::string host = std::string(1u << 20, 'h');
  Cloud.SetMqttInfo({"tcp://" + host, "1883", "u", "p"}, true);
  Start();
  ASSERT_FALSE(Session->ConnectToMqtt());
  const std::string head = "Mqtt连接信息：url: " + host.substr(0, 64 * 1024 - 24) + "……（共 1048623 字节）";
  EXPECT_EQ(Count(head), 1);
}

TEST_F(CloudService, ABrokerPortThatIsNoNumberIsReportedByTheCheckLoop) {
  Cloud.SetMqttInfo({"tcp://h", "abc", "u", "p"}, true);
  Info.Reachable = true;
  // The check loop's round is long, the heartbeat's short: the heartbeats count the time that passes.
  Start([](TCloudServiceTiming& t) {
    t.KeepLivePauses = 1;
    t.MqttLivePauses = 100000;
  });
  ASSERT_TRUE(WaitLine("MqttLiveThreadProc 异常: 'abc' is not a valid integer value"));
  EXPECT_TRUE(Mqtt.CopyAttempts().empty());
  // A failed round waits for its pause like any other: no second query while a hundred heartbeats go.
  const int beats = Cloud.KeepLives;
  ASSERT_TRUE(WaitUntil([&] { return Cloud.KeepLives >= beats + 100; }));
  EXPECT_EQ(Cloud.MqttInfoQueries, 1);
  EXPECT_EQ(Count("MqttLiveThreadProc 异常: 'abc' is not a valid integer value"), 1);
}

TEST_F(CloudService, ChannelEvents) {
  Start();
  ASSERT_FALSE(Session->ConnectToMqtt());
  auto h = Mqtt.CopyHandlers();
  ASSERT_TRUE(h.OnConnect && h.OnConnAck && h.OnPublishBytes);

  std::thread net([&] { h.OnConnect("127.0.0.1:1883", 1883, true); });  // a network thread of the client
  net.join();
  ASSERT_EQ(Mqtt.Subscriptions, (std::vector<std::string>{"Send_Command_ZEL123\"SN@0"}));
  EXPECT_NE(Mqtt.SubscribeThread, std::this_thread::get_id());
  EXPECT_EQ(Count("Mqtt->连接成功，连接到：127.0.0.1:1883 端口： 1883"), 1);
  EXPECT_EQ(Count("Mqtt->订阅成功, Subscribe: Send_Command_ZEL123\"SN Success"), 1);

  Mqtt.SubscribeAnswer = -1;
  h.OnConnect("h", 1, true);
  EXPECT_EQ(Count("Mqtt->订阅失败, Subscribe: QOS must is [0,2],current qos is or topic is empty string and includ $ char. "), 1);
  h.OnConnect("h", 1, false);
  EXPECT_EQ(Count("Mqtt->连接失败！"), 1);
  EXPECT_EQ(Mqtt.Subscriptions.size(), 2u);

  h.OnConnAck(5);
  h.OnConnAck(0);
  EXPECT_EQ(Count("Mqtt->连接确认失败，请检查账号密码，Connection Acknowledged（连接返回值）= 5"), 1);
  EXPECT_EQ(Count("Mqtt->连接确认成功，账号密码正确!"), 1);

  // Whatever the topic, a payload is a command; two in a row both get their answer.
  h.OnPublishBytes("any/topic", 0, R"({"Command":{"wifi":1},"message_sign":"w1"})", 0);
  h.OnPublishBytes("Send_Command_x", 7, R"({"Command":{"bluetooth":1},"message_sign":"b1"})", 1);
  h.OnPublishBytes("t", 0, "[1,2]", 0);
  ASSERT_TRUE(Exec.Threads().WaitIdle(10s));
  auto r = Replies.Snapshot();
  std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.Sign < b.Sign; });
  EXPECT_EQ(r, (std::vector<zel::test::TReply>{{"b1", 2, ""}, {"w1", 2, ""}}));
}

// Bytes that are no UTF-8 text cannot be a command: each such message leaves one line, cut to a head, and is
// dropped; a text message beside them is still run.
TEST_F(CloudService, AMessageThatIsNotUtf8IsLoggedCutAndDropped) {
  Start();
  ASSERT_FALSE(Session->ConnectToMqtt());
  auto h = Mqtt.CopyHandlers();
  ASSERT_TRUE(h.OnPublishBytes);
  const std::string big = "\xFF" + std::string(2u << 20, 'a');
  struct TCase {
    std::string Payload;
    std::string Shown;
  };
  const std::vector<TCase> cases = {
      {R"({"Command":{"wifi":1},"message_sign":"caf)" "\xE9" R"("})",
       R"({"Command":{"wifi":1},"message_sign":"caf)" "\xEF\xBF\xBD" R"("})"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {big, "\xEF\xBF\xBD" + std::string(4093, 'a') + "……（共 2097153 字节）"},
  };
  for (const auto& c : cases) h.OnPublishBytes("t", 0, c.Payload, 0);
  h.OnPublishBytes("t", 0, R"({"Command":{"wifi":1},"message_sign":"ok"})", 0);
  for (const auto& c : cases) EXPECT_TRUE(WaitLine("Mqtt->指令不是UTF-8文本，已丢弃：" + c.Shown)) << c.Shown.substr(0, 40);
  ASSERT_TRUE(Exec.Threads().WaitIdle(10s));
  EXPECT_EQ(Replies.Snapshot(), (std::vector<zel::test::TReply>{{"ok", 2, ""}}));
}

TEST_F(CloudService, DestructionStopsTheLoopsInOrderAndLateEventsFindNothing) {
  Info.Reachable = true;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return !Mqtt.CopyAttempts().empty(); }));
  Mqtt.Connected = true;
  auto h = Mqtt.CopyHandlers();
  Session.reset();
  EXPECT_FALSE(Mqtt.Connected) << "the session disconnects";
  EXPECT_FALSE(Mqtt.CopyHandlers().OnConnect) << "handlers are detached";
  auto m = Log.Messages();
  std::vector<std::string> ends;
  for (auto& l : m)
    if (l.rfind("线程终止！", 0) == 0 && l != "线程终止！一次性数据更新完毕!") ends.push_back(l);
  EXPECT_EQ(ends, (std::vector<std::string>{"线程终止！心跳包线程终止", "线程终止！物模型数据定时上传线程终止",
                                             "线程终止！Mqtt检查线程终止", "线程终止！网络检查线程终止"}));
  // Events of a client that outlives the session: nothing happens, nothing crashes.
  size_t subs = Mqtt.Subscriptions.size();
  h.OnConnect("h", 1, true);
  h.OnConnAck(0);
  h.OnPublishBytes("t", 0, R"({"Command":{"wifi":1},"message_sign":"late"})", 0);
  EXPECT_EQ(Mqtt.Subscriptions.size(), subs);
  EXPECT_FALSE(Exec.StartOrder(R"({"Command":{"wifi":1}})")) << "the executor refuses after the session went";
}

TEST_F(CloudService, SwitchingTheServiceOff) {
  Info.Reachable = true;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Session->IsConntToInt(); }));
  Session->SetserviceEnable(false);
  EXPECT_FALSE(Session->IsConntToInt());
  EXPECT_EQ(Count("服务关闭!"), 1);
  EXPECT_EQ(Count("线程终止！网络检查线程终止"), 1);
}

}  // namespace
