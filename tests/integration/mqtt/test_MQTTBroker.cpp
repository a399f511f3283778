// TMQTT against a real mosquitto broker, with libmosquitto and mosquitto_pub as the independent peers:
// QoS 0-2 both ways, the will, credentials, broker restart with the pending list and cache folder, a hung
// broker, a long burst, and TLS.
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "MosquittoPeer.h"
#include "agent/mqtt/MQTT.h"
#include "platform/uChildProcess.h"
#include "tests/support/uMosquitto.h"
#include "tests/support/uPeerProcess.h"
#include "tests/support/uWaitUntil.h"
#include "tests/support/uTempDir.h"

using namespace zel::mqtt;
using namespace zel::mqtt::test;
using zel::test::TMosquitto;
using zel::test::TMosquittoOptions;
using zel::test::WaitUntil;
namespace fs = std::filesystem;

namespace {

class MQTTBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(FDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    FLoopThread = std::thread([this] { FLoop.Run(); });
  }
  void TearDown() override {
    FClient.reset();
    FLoop.Quit();
    FLoopThread.join();
  }

  TMQTT& MakeClient(const std::string& host, int port, uint32_t keepAlive = 10, const std::string& caFile = {}) {
    FClient = std::make_unique<TMQTT>(FLoop, (FDir / "cache").string(), caFile);
    TMQTT& c = *FClient;
    c.SetHostName(host);
    c.SetHostPort(port);
    c.SetClientID("MQTT_it_" + std::to_string(++FIds));
    c.SetKeepAlive(keepAlive);
    c.OnMqttLog = [this](const std::string& s) { Note(s); };
    c.OnConnAck = [this](TMQTT&, int rc) { Note("ConnAck " + std::to_string(rc)); };
    c.OnConnect = [this](TMQTT&, const std::string&, int, bool up) { Note("Connect " + std::to_string(up)); };
    c.OnSubAck = [this](TMQTT&, int, const std::vector<int>& g) {
      Note("SubAck " + (g.empty() ? std::string("-") : std::to_string(g[0])));
    };
    c.OnPublishBytes = [this](TMQTT&, const std::string& t, int, const TBytes& p, int q) {
      Note("Msg " + t + " " + std::string(p.begin(), p.end()) + " " + std::to_string(q));
    };
    c.OnPubAckSend = [this](TMQTT&, int) { Note("PubAckSend"); };
    c.OnPubRecSend = [this](TMQTT&, int) { Note("PubRecSend"); };
    c.OnPubCompSend = [this](TMQTT&, int) { Note("PubCompSend"); };
    c.OnPubAck = [this](TMQTT&, int) { Note("PubAck"); };
    c.OnPubComp = [this](TMQTT&, int) { Note("PubComp"); };
    c.OnUnSubAck = [this](TMQTT&, int) { Note("UnSubAck"); };
    c.OnPingResp = [this](TMQTT&) { Note("PingResp"); };
    return c;
  }

  void Note(const std::string& s) {
    std::lock_guard lk(FLock);
    FEvents.push_back(s);
  }
  size_t Count(const std::string& s) {
    std::lock_guard lk(FLock);
    return static_cast<size_t>(std::count(FEvents.begin(), FEvents.end(), s));
  }
  bool WaitFor(const std::string& s, size_t n = 1, std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (WaitUntil([&] { return Count(s) >= n; }, limit)) return true;
    std::lock_guard lk(FLock);
    std::string seen;
    for (auto& e : FEvents) seen += "  " + e + "\n";
    ADD_FAILURE() << "waited for \"" << s << "\" x" << n << "; the client saw:\n" << seen;
    return false;
  }
  static std::string Disconnected() { return "Mqtt-> 断开连接 FisConnected = 0\r"; }

  // Connects, waits for CONNACK 0 and subscribes to `topic`.
  void ConnectAndSubscribe(TMQTT& c, const std::string& topic, int qos) {
    size_t acks = Count("ConnAck 0");
    c.Connect();
    ASSERT_TRUE(WaitFor("ConnAck 0", acks + 1)) << "no CONNACK";
    size_t subs = Count("SubAck " + std::to_string(qos));
    ASSERT_GT(c.Subscribe(topic, qos), 0);
    ASSERT_TRUE(WaitFor("SubAck " + std::to_string(qos), subs + 1));
  }

  zel::test::TTempDir FTemp{"zel_mqtt_it"};
  const fs::path& FDir = FTemp.Dir();
  zel::platform::TMainLoop FLoop;
  std::thread FLoopThread;
  std::unique_ptr<TMQTT> FClient;
  std::mutex FLock;
  std::vector<std::string> FEvents;
  int FIds = 0;
};

TEST_F(MQTTBrokerTest, MessagesAtEveryQosBothWays) {
  TMosquitto broker(FDir / "broker", {});
  TMosquittoPeer peer(broker.Port(), {"equipment/up"});
  ASSERT_TRUE(peer.WaitSubscribed());
  TMQTT& c = MakeClient("127.0.0.1", broker.Port());
  ConnectAndSubscribe(c, "Send_Command_SN1", 2);

  // Broker to client: each message reaches OnPublishBytes once and is acknowledged once.
  for (int q = 0; q <= 2; ++q) ASSERT_TRUE(peer.Publish("Send_Command_SN1", "cmd" + std::to_string(q), q));
  for (int q = 0; q <= 2; ++q) ASSERT_TRUE(WaitFor("Msg Send_Command_SN1 cmd" + std::to_string(q) + " " + std::to_string(q)));
  ASSERT_TRUE(WaitFor("PubCompSend"));
  // A redelivery that must not come would reach the client before a message the broker gets later.
  ASSERT_TRUE(peer.Publish("Send_Command_SN1", "barrier", 0));
  ASSERT_TRUE(WaitFor("Msg Send_Command_SN1 barrier 0"));
  for (int q = 0; q <= 2; ++q) EXPECT_EQ(Count("Msg Send_Command_SN1 cmd" + std::to_string(q) + " " + std::to_string(q)), 1u);
  EXPECT_EQ(Count("PubAckSend"), 1u);
  EXPECT_EQ(Count("PubRecSend"), 1u);
  EXPECT_EQ(Count("PubCompSend"), 1u);
  EXPECT_TRUE(c.PendingSnapshot().empty());

  // Client to broker.
  for (int q = 0; q <= 2; ++q) EXPECT_TRUE(c.Publish("equipment/up", "up" + std::to_string(q), q));
  ASSERT_TRUE(peer.WaitMessages(3));
  ASSERT_TRUE(WaitFor("PubAck"));
  ASSERT_TRUE(WaitFor("PubComp"));
  auto got = peer.Messages();
  ASSERT_EQ(got.size(), 3u);
  for (int q = 0; q <= 2; ++q) {
    EXPECT_EQ(got[static_cast<size_t>(q)].Payload, "up" + std::to_string(q));
    EXPECT_EQ(got[static_cast<size_t>(q)].QoS, q);
  }
  EXPECT_TRUE(WaitUntil([&] { return c.PendingSnapshot().empty(); }));
  int unsub = c.Unsubscribe("Send_Command_SN1");
  EXPECT_GT(unsub, 0);
  EXPECT_EQ(c.NextMessageID(), unsub + 1);
  EXPECT_TRUE(WaitFor("UnSubAck"));
  EXPECT_TRUE(c.PingReq());
  EXPECT_TRUE(WaitFor("PingResp"));
  EXPECT_TRUE(c.isConnected());  // the broker took every packet without closing the connection
}

// A message larger than the client's limit is refused with one line while it streams past; the connection
// stays and the messages around it arrive. Retained, it is refused again at each subscription instead of
// costing the connection each time.
TEST_F(MQTTBrokerTest, APacketAboveTheLimitIsPassedOverAndTheConnectionStays) {
  TMosquitto broker(FDir / "broker", {});
  TMosquittoPeer peer(broker.Port(), {"unused"});
  ASSERT_TRUE(peer.WaitSubscribed());
  TMQTT& c = MakeClient("127.0.0.1", broker.Port());
  c.SetMaxPacketBytes(64 * 1024);
  ConnectAndSubscribe(c, "Send_Command_SN1", 0);
  struct TCase {
    size_t Payload;
    bool Arrives;
  };
  // The packet's whole size: the fixed-header byte, the remaining length, the topic (2 + 16 bytes), the payload.
  auto total = [](size_t payload) { return 1 + TMQTTUtilities::RLIntToBytes(static_cast<uint32_t>(payload + 18)).size() + payload + 18; };
  const TCase cases[] = {{64 * 1024 - 22, true}, {64 * 1024 - 21, false}, {3u << 20, false}, {10, true}};
  ASSERT_EQ(total(64 * 1024 - 22), 64u * 1024);
  for (const auto& c2 : cases) {
    ASSERT_TRUE(peer.Publish("Send_Command_SN1", std::string(c2.Payload, 'x'), 0));
    ASSERT_TRUE(peer.Publish("Send_Command_SN1", "after " + std::to_string(c2.Payload), 0));
    ASSERT_TRUE(WaitFor("Msg Send_Command_SN1 after " + std::to_string(c2.Payload) + " 0"));
    EXPECT_EQ(Count("Msg Send_Command_SN1 " + std::string(c2.Payload, 'x') + " 0"), c2.Arrives ? 1u : 0u);
    EXPECT_EQ(Count("Mqtt-> 报文过大，已丢弃：类型 3，长度 " + std::to_string(total(c2.Payload)) + " 字节，上限 65536 字节\r"),
              c2.Arrives ? 0u : 1u);
  }
  EXPECT_EQ(Count(Disconnected()), 0u);
  EXPECT_TRUE(c.isConnected());
}

TEST_F(MQTTBrokerTest, WillIsPublishedWhenTheConnectionDrops) {
  TMosquitto broker(FDir / "broker", {});
  TMosquittoPeer peer(broker.Port(), {"equipment_active_publish_v1"});
  ASSERT_TRUE(peer.WaitSubscribed());
  TMQTT& c = MakeClient("127.0.0.1", broker.Port());
  c.SetWillTopic("equipment_active_publish_v1");
  c.SetWillMsg("{\"deviceId\":\"SN1\",\"type\":\"offline_status\",\"data\":\"1\"}");
  c.Connect();
  ASSERT_TRUE(WaitFor("ConnAck 0"));
  EXPECT_TRUE(c.Disconnect());  // a close without DISCONNECT
  ASSERT_TRUE(WaitFor(Disconnected()));
  ASSERT_TRUE(peer.WaitMessages(1));
  auto m = peer.Messages()[0];
  EXPECT_EQ(m.Payload, "{\"deviceId\":\"SN1\",\"type\":\"offline_status\",\"data\":\"1\"}");
  EXPECT_EQ(m.QoS, 1);
}

TEST_F(MQTTBrokerTest, CredentialsAcceptedAndRefused) {
  TMosquittoOptions o;
  o.Anonymous = false;
  o.User = "terminal";
  o.Password = "s3cret-pw";
  TMosquitto broker(FDir / "broker", o);
  struct {
    std::string User, Password;
    bool Accepted;
  } cases[] = {{"terminal", "s3cret-pw", true}, {"terminal", "wrong", false}, {"", "", false}, {"t", "s3cret-pw", false}};
  for (const auto& k : cases) {
    // The client of the previous case says its own goodbye while it is replaced: forget it after that.
    TMQTT& c = MakeClient("127.0.0.1", broker.Port());
    { std::lock_guard lk(FLock); FEvents.clear(); }
    c.SetUsername(k.User);
    c.SetPassword(k.Password);
    c.Connect();
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lk(FLock);
      return std::any_of(FEvents.begin(), FEvents.end(), [](auto& e) { return e.rfind("ConnAck", 0) == 0; });
    })) << k.User << "\n" << broker.LogText();
    if (k.Accepted) {
      EXPECT_EQ(Count("ConnAck 0"), 1u);
    } else {
      EXPECT_EQ(Count("ConnAck 5"), 1u) << k.User << "/" << k.Password;  // not authorised
      // Refused connections are closed by the broker and end in the normal disconnection.
      EXPECT_TRUE(WaitFor(Disconnected()));
      EXPECT_FALSE(c.isConnected());
    }
  }
}

TEST_F(MQTTBrokerTest, BrokerRestartWithPendingPublishAndCacheFolder) {
  TMosquitto broker(FDir / "broker", {});
  auto peer = std::make_unique<TMosquittoPeer>(broker.Port(), std::vector<std::string>{"t/restart"});
  ASSERT_TRUE(peer->WaitSubscribed(1));
  std::atomic<uint64_t> now{5000};
  TMQTT& c = MakeClient("127.0.0.1", broker.Port(), 60);
  c.SetClock([&] { return now.load(); });
  c.Connect();
  ASSERT_TRUE(WaitFor("ConnAck 0"));

  // A QoS 1 publish that the broker never acknowledges, then the broker dies.
  ASSERT_TRUE(broker.Pause());
  EXPECT_TRUE(c.Publish("t/restart", "p1", 1));
  ASSERT_EQ(c.PendingSnapshot().size(), 1u);
  broker.Kill();
  ASSERT_TRUE(WaitFor(Disconnected()));
  EXPECT_FALSE(c.isConnected());

  // Restarted broker: the peer subscribes again; then the broker hangs, so nothing gets acknowledged.
  broker.Restart();
  ASSERT_TRUE(peer->WaitSubscribed(2, std::chrono::seconds(30)));
  ASSERT_TRUE(broker.Pause());
  now += 10;
  c.SetClientID("MQTT_it_second");
  c.Connect();  // the kernel completes the TCP handshake for the paused broker
  ASSERT_TRUE(WaitFor("Connect 1", 2));
  ASSERT_TRUE(WaitUntil([&] { auto p = c.PendingSnapshot(); return p.size() == 1 && p[0].PushCount == 1; }))
      << "pending publish was not sent again";
  EXPECT_TRUE(c.Disconnect());
  ASSERT_TRUE(WaitFor(Disconnected(), 2));

  c.SetClientID("MQTT_it_third");
  c.Connect();
  ASSERT_TRUE(WaitFor("Connect 1", 3));
  ASSERT_TRUE(WaitUntil([&] { return c.Cache().List().size() == 1; })) << "pending publish not moved to the cache";
  EXPECT_TRUE(c.PendingSnapshot().empty());
  auto entry = DecodeCacheFile(*TMQTTCacheFolder::Read(c.Cache().List()[0]));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->PushCount, 1u);
  EXPECT_EQ(entry->Bytes[0], 0x32);

  // The broker wakes up: its CONNACK sends the cached packet, which reaches the peer.
  ASSERT_TRUE(broker.Continue());
  ASSERT_TRUE(WaitFor("ConnAck 0", 2));
  ASSERT_TRUE(WaitUntil([&] { return c.Cache().List().empty(); }));
  ASSERT_TRUE(peer->WaitMessages(1));
  for (auto& m : peer->Messages()) EXPECT_EQ(m.Payload, "p1");
  EXPECT_TRUE(c.isConnected());
}

TEST_F(MQTTBrokerTest, HungBrokerIsDetectedAndReconnectIsClean) {
  TMosquitto broker(FDir / "broker", {});
  TMQTT& c = MakeClient("127.0.0.1", broker.Port(), 2);
  ConnectAndSubscribe(c, "Send_Command_SN1", 0);
  ASSERT_TRUE(broker.Pause());
  ASSERT_TRUE(WaitFor("Mqtt-> 心跳超时，未收到服务器应答，关闭连接\r"));
  ASSERT_TRUE(WaitFor(Disconnected()));
  EXPECT_FALSE(c.isConnected());
  ASSERT_TRUE(broker.Continue());
  c.SetClientID("MQTT_it_again");
  ConnectAndSubscribe(c, "Send_Command_SN1", 0);
  TMosquittoPeer peer(broker.Port(), {});
  ASSERT_TRUE(peer.Publish("Send_Command_SN1", "after", 0));
  EXPECT_TRUE(WaitFor("Msg Send_Command_SN1 after 0"));
}

TEST_F(MQTTBrokerTest, HundredThousandMessagesInOrder) {
  TMosquittoOptions o;
  o.Unlimited = true;
  TMosquitto broker(FDir / "broker", o);
  TMQTT& c = MakeClient("127.0.0.1", broker.Port());
  const int total = 100000;
  std::atomic<int> received{0};
  std::atomic<bool> inOrder{true};
  ConnectAndSubscribe(c, "bulk", 0);
  c.OnPublishBytes = [&](TMQTT&, const std::string&, int, const TBytes& p, int) {
    int expect = received.load() + 1;
    if (std::string(p.begin(), p.end()) != std::to_string(expect)) inOrder = false;
    ++received;
  };
  std::string lines = (FDir / "lines.txt").string();
  {
    std::ofstream f(lines);
    for (int i = 1; i <= total; ++i) f << i << '\n';
  }
  zel::test::TPeerProcess pub;
  ASSERT_TRUE(pub.Start("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-t", "bulk", "-q",
                                          "0", "-l"},
                        (FDir / "pub.log").string(), lines));
  ASSERT_EQ(pub.Wait(std::chrono::seconds(120)), 0);
  ASSERT_TRUE(WaitUntil([&] { return received.load() >= total; }, std::chrono::seconds(120))) << received.load();
  EXPECT_EQ(received.load(), total);
  EXPECT_TRUE(inOrder.load());
}

class MQTTTlsTest : public MQTTBrokerTest {
 protected:
  void MakeCertificates() {
    std::string d = FDir.string();
    std::string script =
        "set -e; cd '" + d +
        "'; "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Zel Test CA' 2>/dev/null; "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj '/CN=Other CA' 2>/dev/null; "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null; "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf; "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf 2>/dev/null; chmod 644 server.key";
    auto r = zel::platform::RunConsole(script, std::chrono::seconds(60));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
};

TEST_F(MQTTTlsTest, SslSchemeConnectsWithVerifiedCertificate) {
  MakeCertificates();
  TMosquittoOptions o;
  o.TlsCa = (FDir / "ca.pem").string();
  o.TlsCert = (FDir / "server.pem").string();
  o.TlsKey = (FDir / "server.key").string();
  TMosquitto broker(FDir / "broker", o);
  for (std::string host : {"ssl://127.0.0.1", "mqtts://localhost"}) {
    { std::lock_guard lk(FLock); FEvents.clear(); }
    TMQTT& c = MakeClient(host, broker.TlsPort(), 10, (FDir / "ca.pem").string());
    ConnectAndSubscribe(c, "Send_Command_TLS", 1);
    TMosquittoPeer peer(broker.Port(), {});  // the peer publishes in plain TCP
    ASSERT_TRUE(peer.Publish("Send_Command_TLS", "secure", 1));
    EXPECT_TRUE(WaitFor("Msg Send_Command_TLS secure 1")) << host;
  }
}

TEST_F(MQTTTlsTest, UntrustedCertificateOrPlainPeerIsRefused) {
  MakeCertificates();
  TMosquittoOptions o;
  o.TlsCa = (FDir / "ca.pem").string();
  o.TlsCert = (FDir / "server.pem").string();
  o.TlsKey = (FDir / "server.key").string();
  TMosquitto broker(FDir / "broker", o);
  struct {
    std::string Host;
    int Port;
    std::string Ca;
  } cases[] = {
      {"ssl://127.0.0.1", broker.TlsPort(), (FDir / "other.pem").string()},  // signed by a CA we do not trust
      {"ssl://127.0.0.1", broker.Port(), (FDir / "ca.pem").string()},        // the plain listener
  };
  for (const auto& k : cases) {
    { std::lock_guard lk(FLock); FEvents.clear(); }
    TMQTT& c = MakeClient(k.Host, k.Port, 10, k.Ca);
    c.Connect();
    EXPECT_TRUE(WaitFor("Mqtt-> Socket连接失败 ASuccess=0，请检查地址端口。\r")) << k.Port;
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(Count("Connect 1"), 0u);
  }
}

}  // namespace
