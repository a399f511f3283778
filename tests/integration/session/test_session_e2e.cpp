// The agent program end to end against the development cloud over TLS, its mosquitto, a PulseAudio null sink
// and a loopback reachability probe: start-up reports, the command channel, commands and their replies, a
// broker restart, a network loss, and an orderly end on SIGTERM.
#include <gtest/gtest.h>

#include "SessionPeers.h"

using namespace zel::test;
using namespace std::chrono_literals;

namespace {

const std::string kSN = TAgentPeer::kSN;

class SessionEndToEnd : public ::testing::Test {
 protected:
  explicit SessionEndToEnd(const std::string& brokerOption = "--mosquitto", bool startAgent = true)
      : Cloud(brokerOption), FStartAgent(startAgent) {}
  void SetUp() override {
    ASSERT_TRUE(Cloud.Ready()) << Cloud.Timeline();
    ASSERT_TRUE(Pulse.Ready());
    if (FStartAgent) {
      ASSERT_TRUE(Agent.Start());
    }
  }
  void TearDown() override {
    if (Agent.Running()) Agent.Terminate();
  }
  // Start-up as far as a subscribed command channel.
  void WaitConnected() {
    ASSERT_TRUE(Agent.WaitLine("Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success")) << Dump();
  }
  std::string Dump() {
    std::string s;
    for (auto& l : Agent.Log()) s += l + "\n";
    return s + Agent.Output() + Cloud.Timeline();
  }
  // Ends the agent and checks that it ended in order: exit 0, "程序终止" last, no sanitizer report.
  void TerminateInOrder() {
    Agent.TerminateInOrder();
    auto log = Agent.Log();
    for (auto* end : {"线程终止！心跳包线程终止", "线程终止！物模型数据定时上传线程终止", "线程终止！Mqtt检查线程终止",
                      "线程终止！网络检查线程终止"})
      EXPECT_EQ(std::count(log.begin(), log.end(), end), 1) << end;
  }

  TDevCloudPeer Cloud;
  TPulsePeer Pulse;
  TProbePeer Probe;
  TAgentPeer Agent{Cloud, Probe, Pulse};
  bool FStartAgent;
};

// The development cloud hands out "ssl://localhost" and the TLS port of its broker; the agent starts when
// the test says so.
class SessionOverTls : public SessionEndToEnd {
 protected:
  SessionOverTls() : SessionEndToEnd("--mosquitto-tls", false) {}
  int TlsPort() { return Cloud.Mqtt()["tls_port"].get<int>(); }
};

TEST_F(SessionEndToEnd, StartUpCommandsAndAnOrderlyEnd) {
  WaitConnected();
  ASSERT_TRUE(WaitUntil([&] {
    return Cloud.Count("uploadStatus") >= 1 && Cloud.Count("attributeInfo") >= 1 && Cloud.Count("appReporting") >= 1 &&
           Cloud.Count("equipmentInfo") >= 1;
  })) << Dump();
  EXPECT_EQ(Agent.Count("网络重新连接!"), 1);
  ASSERT_TRUE(Agent.WaitLine("线程终止！一次性数据更新完毕!")) << Dump();
  EXPECT_TRUE(Agent.WaitLine("Mqtt->连接确认成功，账号密码正确!"));
  EXPECT_TRUE(Cloud.Mqtt()["connected"].get<bool>());

  // volume 7 with sign s1: the null sink at 7/15, answered with status 1 and s1.
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"volume":7},"message_sign":"s1"})"));
  ASSERT_TRUE(WaitUntil([&] { return Cloud.ReplyTo(kSN, "s1").has_value(); })) << Dump();
  auto r = *Cloud.ReplyTo(kSN, "s1");
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "");
  EXPECT_NEAR(Pulse.SinkVolume(), 7.0 / 15.0, 1.0 / 65536 * 2);

  // wifi is not supported: status 2. "VOLUME" and a JSON array are no commands: no reply.
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"VOLUME":3},"message_sign":"upper"})"));
  ASSERT_TRUE(Cloud.Publish(kSN, R"([{"Command":{"volume":3},"message_sign":"array"}])"));
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"wifi":1},"message_sign":"w1"})"));
  ASSERT_TRUE(WaitUntil([&] { return Cloud.ReplyTo(kSN, "w1").has_value(); })) << Dump();
  EXPECT_EQ((*Cloud.ReplyTo(kSN, "w1"))["Status"], 2);
  ASSERT_TRUE(Agent.WaitLine(R"(OrdExut-> 系统定制指令Json：{"Command":{"VOLUME":3},"message_sign":"upper"})"));
  EXPECT_FALSE(Cloud.ReplyTo(kSN, "upper").has_value());
  EXPECT_FALSE(Cloud.ReplyTo(kSN, "array").has_value());
  EXPECT_NEAR(Pulse.SinkVolume(), 7.0 / 15.0, 1.0 / 65536 * 2) << "the rejected commands changed nothing";

  // Two commands back to back run at the same time: the second one's tool starts before the first one's ends.
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"poweroff":60},"message_sign":"p1"})"));
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"restartDevice":90},"message_sign":"p2"})"));
  ASSERT_TRUE(WaitUntil([&] { return Cloud.ReplyTo(kSN, "p1") && Cloud.ReplyTo(kSN, "p2"); })) << Dump();
  EXPECT_EQ((*Cloud.ReplyTo(kSN, "p1"))["Status"], 1);
  EXPECT_EQ((*Cloud.ReplyTo(kSN, "p2"))["Status"], 1);
  std::vector<std::string> runs;
  std::istringstream calls(Agent.ToolCalls());
  for (std::string l; std::getline(calls, l);)
    if (l.rfind("start", 0) == 0 || l.rfind("end", 0) == 0) runs.push_back(l.substr(0, l.find(' ')));
  EXPECT_EQ(runs, (std::vector<std::string>{"start", "start", "end", "end"})) << Agent.ToolCalls();
  EXPECT_NE(Agent.ToolCalls().find("--on-active=60s"), std::string::npos);
  EXPECT_NE(Agent.ToolCalls().find("--on-active=90s"), std::string::npos);

  // Every command answered once; the start-up synchronisation answered its AI library state, its upgrade check and its wallpaper
  // under the offers' signs (empty: the cloud offers neither).
  auto replies = Cloud.Replies(kSN);
  size_t commands = 0, sync = 0;
  for (auto& r : replies) (r["message_sign"] == "" ? sync : commands)++;
  EXPECT_EQ(commands, 4u) << replies.dump();
  EXPECT_EQ(sync, 3u) << replies.dump();

  TerminateInOrder();
  // The connection closed without DISCONNECT: the broker hands the will to the cloud, which reads it.
  ASSERT_TRUE(WaitUntil([&] { return Cloud.Terminal(kSN).value("online", true) == false; })) << Cloud.Mqtt().dump();
  auto wills = Cloud.Mqtt()["wills"];
  ASSERT_GE(wills.size(), 1u);
  EXPECT_EQ(wills.back()["deviceId"], kSN);
  EXPECT_EQ(wills.back()["data"], "1");
}

TEST_F(SessionEndToEnd, ABrokerRestartLeadsToAReconnection) {
  WaitConnected();
  ASSERT_TRUE(Cloud.Post("/control/mqtt/broker", {{"action", "stop"}}).value("ok", false));
  ASSERT_TRUE(Cloud.Post("/control/mqtt/broker", {{"action", "start"}}).value("ok", false));
  // The next round of the MQTT check (about every 31 s) connects and subscribes again.
  const std::string subscribed = "Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success";
  ASSERT_TRUE(Agent.WaitLine(subscribed, 2, 50s)) << Dump();
  ASSERT_TRUE(WaitUntil([&] { return Cloud.Mqtt()["connected"].get<bool>(); }));
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"bluetooth":1},"message_sign":"after"})"));
  ASSERT_TRUE(WaitUntil([&] { return Cloud.ReplyTo(kSN, "after").has_value(); })) << Dump();
  TerminateInOrder();
}

TEST_F(SessionEndToEnd, AFailingProbeStopsTheHeartbeatUntilItAnswersAgain) {
  WaitConnected();
  ASSERT_TRUE(Agent.WaitLine("线程终止！一次性数据更新完毕!")) << Dump();
  Probe.Failing = true;
  ASSERT_TRUE(Agent.WaitLine("网络断开!")) << Dump();
  // A heartbeat already on its way may still land; after that, none until the probe answers. On its way means
  // sent before the network check that follows the loss (the loops stop at the change of state), and not yet
  // answered.
  int hits = Probe.Hits;
  ASSERT_TRUE(WaitUntil([&] { return Probe.Hits > hits; }));
  ASSERT_TRUE(WaitUntil([&] {
    return Agent.CountStarting("心跳请求JSON: ") == Agent.CountStarting("心跳回复JSON: ");
  })) << Dump();
  size_t beats = Cloud.Count("uploadStatus");
  hits = Probe.Hits;
  ASSERT_TRUE(WaitUntil([&] { return Probe.Hits >= hits + 3; }));  // a few more checks, all failing
  EXPECT_EQ(Cloud.Count("uploadStatus"), beats);

  Probe.Failing = false;
  ASSERT_TRUE(Agent.WaitLine("网络重新连接!", 2)) << Dump();
  ASSERT_TRUE(WaitUntil([&] { return Cloud.Count("uploadStatus") > beats; })) << Dump();
  ASSERT_TRUE(Agent.WaitLine("线程终止！一次性数据更新完毕!", 2)) << Dump();
  EXPECT_EQ(Agent.Count("线程终止！一次性数据更新完毕!"), 2) << "exactly one more post-connect task";
  EXPECT_EQ(Agent.Count("已有联网后同步数据任务正在执行,退出"), 0);
  TerminateInOrder();
}

TEST_F(SessionOverTls, AnSslAddressConnectsVerifiedAndCarriesCommands) {
  ASSERT_TRUE(Agent.Start());
  WaitConnected();
  const std::string port = std::to_string(TlsPort());
  EXPECT_EQ(Agent.Count("Mqtt传输方式：TLS（校验服务器证书与主机名）"), 1);
  EXPECT_EQ(Agent.Count("Mqtt->连接成功，连接到：localhost 端口： " + port), 1) << Dump();
  auto log = Agent.Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
    return l.rfind("Mqtt连接信息：url: localhost port: " + port + " username: ", 0) == 0;
  })) << "the host text stays as the address gives it";
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"bluetooth":1},"message_sign":"tls1"})"));
  ASSERT_TRUE(WaitUntil([&] { return Cloud.ReplyTo(kSN, "tls1").has_value(); })) << Dump();
  TerminateInOrder();
}

TEST_F(SessionOverTls, FaultyCertificatesAreRefusedBeforeConnectAndRetriedOnSchedule) {
  TFaultyTlsBrokerPeer faulty(Cloud.CaFile);
  ASSERT_TRUE(faulty.Ready()) << faulty.Error();
  const struct {
    TFaultyTlsBrokerPeer::TFault Fault;
    const char* Why;
  } cases[] = {{TFaultyTlsBrokerPeer::WrongName, "hostname mismatch"},
               {TFaultyTlsBrokerPeer::Expired, "certificate has expired"},
               {TFaultyTlsBrokerPeer::Untrusted, "unable to get local issuer certificate"}};
  // One fault per round of the MQTT check: the first at start-up, each next one at the next round.
  ASSERT_TRUE(Cloud.SetMqttAddress("ssl://localhost", faulty.Port(cases[0].Fault)));
  ASSERT_TRUE(Agent.Start());
  int round = 0;
  for (const auto& k : cases) {
    ++round;
    const std::string refused = std::string("Mqtt-> TLS连接失败，未发送CONNECT：certificate refused: ") + k.Why;
    ASSERT_TRUE(Agent.WaitLine(refused, 1, 60s)) << Dump() << faulty.Error();
    EXPECT_EQ(Agent.Count("Mqtt重新连接！"), round);
    EXPECT_TRUE(Agent.WaitLine("Mqtt-> Socket连接失败 ASuccess=0，请检查地址端口。", round));
    // Point the next round at the next fault (the last one: at the cloud's own broker).
    int next = round < 3 ? faulty.Port(cases[round].Fault) : TlsPort();
    ASSERT_TRUE(Cloud.SetMqttAddress("ssl://localhost", next));
  }
  // The next round (about 31 s on) reaches the cloud's own broker.
  ASSERT_TRUE(Agent.WaitLine("Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success", 1, 60s)) << Dump();
  EXPECT_EQ(Agent.Count("Mqtt重新连接！"), 4);
  EXPECT_EQ(Agent.Count("Mqtt-> Socket连接成功 ASuccess=-1"), 1);
  // The faulty listeners saw connections but never a client: no CONNECT reached them.
  EXPECT_GE(faulty.Count("New connection from") + faulty.Count("Client connection from"), 3) << faulty.Error();
  EXPECT_EQ(faulty.Count("New client connected"), 0) << faulty.Error();
  TerminateInOrder();
}

}  // namespace
