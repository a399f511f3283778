// TMQTT against a scripted fake broker: exact bytes on the wire, events and their threads, log lines, the
// pending list and cache folder, the keep-alive watch, hostile input and shutdown.
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "FakeBroker.h"
#include "agent/mqtt/MQTT.h"
#include "agent/mqtt/MQTTAcks.h"
#include "agent/mqtt/MQTTConnect.h"
#include "agent/mqtt/MQTTPublish.h"
#include "agent/mqtt/MQTTSubscribe.h"
#include "tests/support/uTempDir.h"

using namespace zel::mqtt;
using zel::mqtt::test::TFakeBroker;
using zel::test::WaitUntil;
namespace fs = std::filesystem;

namespace {

TBytes B(std::initializer_list<int> v) {
  TBytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

const TBytes kConnAckOk = B({0x20, 0x02, 0x00, 0x00});

class MQTTClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLoopThread = std::thread([this] { FLoop.Run(); });
    AfterLoopTask();
  }
  // Returns once the main loop has finished the task it is running: a client event is raised inside a packet's
  // handler, which may still have work to do after it (the acknowledgement handlers drop the pending entry
  // last).
  void AfterLoopTask() {
    // Shared: the posted task may run after a wait that gave up.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    FLoop.Post([ran] { *ran = true; });
    ASSERT_TRUE(WaitUntil([&] { return ran->load(); }));
  }
  void TearDown() override {
    FClient.reset();
    FLoop.Quit();
    FLoopThread.join();
  }

  std::string CacheDir() const { return (FDir / "cache").string(); }

  TMQTT& MakeClient(int port, uint32_t keepAlive = 10) {
    FClient = std::make_unique<TMQTT>(FLoop, CacheDir());
    TMQTT& c = *FClient;
    c.SetHostName("127.0.0.1");
    c.SetHostPort(port);
    c.SetClientID("ab");
    c.SetKeepAlive(keepAlive);
    c.OnMqttLog = [this](const std::string& s) { Note("log " + s); };
    c.OnConnect = [this](TMQTT&, const std::string& ip, int port2, bool up) {
      Note("Connect " + ip + " " + std::to_string(port2) + " " + std::to_string(up) + Where());
    };
    c.OnConnAck = [this](TMQTT&, int rc) { Note("ConnAck " + std::to_string(rc) + Where()); };
    c.OnPublishBytes = [this](TMQTT&, const std::string& t, int id, const TBytes& p, int q) {
      Note("PublishBytes " + t + " " + std::to_string(id) + " " + std::string(p.begin(), p.end()) + " " +
           std::to_string(q) + Where());
    };
    c.OnPublishSend = [this](TMQTT&, const std::string& t, int id, const std::string& p, int q) {
      Note("PublishSend " + t + " " + std::to_string(id) + " " + p + " " + std::to_string(q));
    };
    auto id = [this](const char* name) {
      return [this, name](TMQTT&, int mid) { Note(std::string(name) + " " + std::to_string(mid) + Where()); };
    };
    c.OnPubAck = id("PubAck");
    c.OnPubRec = id("PubRec");
    c.OnPubRel = id("PubRel");
    c.OnPubComp = id("PubComp");
    c.OnPubAckSend = id("PubAckSend");
    c.OnPubRecSend = id("PubRecSend");
    c.OnPubRelSend = id("PubRelSend");
    c.OnPubCompSend = id("PubCompSend");
    c.OnUnSubAck = id("UnSubAck");
    c.OnSubAck = [this](TMQTT&, int mid, const std::vector<int>& g) {
      std::string s = "SubAck " + std::to_string(mid);
      for (int q : g) s += " " + std::to_string(q);
      Note(s + Where());
    };
    c.OnPingResp = [this](TMQTT&) { Note("PingResp"); };
    return c;
  }

  // Connects, checks the CONNECT, answers CONNACK 0 and waits for it to be reported.
  void ConnectAndAck(TMQTT& c, int conn = 0) {
    c.Connect();
    ASSERT_TRUE(FBroker.WaitConnections(conn + 1));
    auto connect = FBroker.NextPacket(conn);
    ASSERT_TRUE(connect);
    ASSERT_EQ((*connect)[0], 0x10);
    ASSERT_TRUE(WaitFor("Connect 127.0.0.1 " + std::to_string(FBroker.Port()) + " 1 io", static_cast<size_t>(conn + 1)));
    size_t acks = Count("ConnAck 0 main");
    FBroker.Send(conn, kConnAckOk);
    ASSERT_TRUE(WaitUntil([&] { return Count("ConnAck 0 main") > acks; }));
  }

  // Publishes a QoS 0 message and expects it as the next packet on connection `conn`: whatever the client
  // had to send before it has been seen, so an unexpected packet shows up here instead of after a sleep.
  void ExpectNextIsBarrier(TMQTT& c, int conn = 0) {
    ASSERT_TRUE(c.Publish("barrier", "end", 0));
    auto p = FBroker.NextPacket(conn);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], 0x30);
    EXPECT_NE(std::string(p->begin(), p->end()).find("barrier"), std::string::npos);
  }

  std::string Where() { return FLoop.IsLoopThread() ? " main" : " io"; }
  void Note(const std::string& s) {
    std::lock_guard lk(FLock);
    FEvents.push_back(s);
  }
  size_t Count(const std::string& s) {
    std::lock_guard lk(FLock);
    return static_cast<size_t>(std::count(FEvents.begin(), FEvents.end(), s));
  }
  bool WaitFor(const std::string& s, size_t n = 1) { return WaitUntil([&] { return Count(s) >= n; }); }
  std::vector<std::string> Events() {
    std::lock_guard lk(FLock);
    return FEvents;
  }
  // Events from the first one equal to `from`, those matching `prefix`.
  std::vector<std::string> EventsWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& e : Events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

  zel::test::TTempDir FTemp{"zel_mqtt_client"};
  const fs::path& FDir = FTemp.Dir();
  zel::platform::TMainLoop FLoop;
  std::thread FLoopThread;
  TFakeBroker FBroker;
  std::unique_ptr<TMQTT> FClient;
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

TEST_F(MQTTClientTest, ConnectSendsExactBytesLogsAndReportsOnTheRightThreads) {
  TMQTT& c = MakeClient(FBroker.Port());
  EXPECT_FALSE(c.isConnected());
  EXPECT_FALSE(c.Disconnect());
  c.Connect();
  ASSERT_TRUE(FBroker.WaitConnections(1));
  auto connect = FBroker.NextPacket(0);
  ASSERT_TRUE(connect);
  EXPECT_EQ(*connect, B({0x10, 0x0E, 0x00, 0x04, 0x4D, 0x51, 0x54, 0x54, 0x04, 0x02, 0x00, 0x0A, 0x00, 0x02, 0x61, 0x62}));
  ASSERT_TRUE(WaitFor("Connect 127.0.0.1 " + std::to_string(FBroker.Port()) + " 1 io"));
  EXPECT_TRUE(c.isConnected());
  FBroker.Send(0, kConnAckOk);
  ASSERT_TRUE(WaitFor("ConnAck 0 main"));
  auto logs = EventsWith("log ");
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[0], "log Mqtt-> Socket连接成功 ASuccess=-1\r");
  EXPECT_EQ(logs[1], "log Mqtt-> 通讯正常，拉起会话、心跳和监听线程\r");
  EXPECT_TRUE(WaitFor("log Mqtt-> 会话线程执行开始\r"));
  EXPECT_TRUE(WaitFor("log Mqtt-> 线程终止！会话线程执行结束\r"));

  EXPECT_TRUE(c.Disconnect());
  ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r"));
  EXPECT_FALSE(c.isConnected());
  EXPECT_TRUE(WaitFor("log Mqtt-> 线程终止！TProcessComeMsgThread 线程终止\r"));
  EXPECT_TRUE(WaitFor("log Mqtt-> 线程终止！TProcessRevMsgParseThread \r"));
  EXPECT_TRUE(WaitUntil([&] { return FBroker.PeerClosed(0); }));
}

TEST_F(MQTTClientTest, WillAndCredentialsGoIntoConnect) {
  TMQTT& c = MakeClient(FBroker.Port());
  c.SetWillTopic("wt");
  c.SetWillMsg("wm");
  c.SetUsername("user");
  c.SetPassword("secret");
  c.Connect();
  auto connect = FBroker.NextPacket(0);
  ASSERT_TRUE(connect);
  TMQTTConnectRequest r{"ab", 10, "wt", "wm", "user", "secret"};
  EXPECT_EQ(*connect, EncodeConnect(r));
  EXPECT_EQ((*connect)[9], 0xCE);
}

TEST_F(MQTTClientTest, FailedConnectIsOnlyLogged) {
  int port;
  {
    TFakeBroker gone;
    port = gone.Port();
  }
  TMQTT& c = MakeClient(port);
  c.Connect();
  ASSERT_TRUE(WaitFor("log Mqtt-> Socket连接失败 ASuccess=0，请检查地址端口。\r"));
  EXPECT_FALSE(c.isConnected());
  EXPECT_TRUE(EventsWith("Connect ").empty());
}

TEST_F(MQTTClientTest, SubscribeAndUnsubscribe) {
  TMQTT& c = MakeClient(FBroker.Port());
  EXPECT_EQ(c.Subscribe("a", 0), -1);  // not connected
  EXPECT_EQ(c.Unsubscribe("a"), -1);
  ConnectAndAck(c);
  for (auto [topic, qos] : std::vector<std::pair<std::string, int>>{{"$SYS/x", 0}, {"a$", 0}, {"", 0}, {"a", 3}, {"a", -1}})
    EXPECT_EQ(c.Subscribe(topic, qos), -1) << topic << " " << qos;
  int id = c.Subscribe("cmd/1", 1);
  ASSERT_GT(id, 0);
  auto sub = FBroker.NextPacket(0);
  ASSERT_TRUE(sub);
  EXPECT_EQ(*sub, EncodeSubscribe(static_cast<uint16_t>(id), {{"cmd/1", 1}}));  // the refused ones sent nothing
  EXPECT_EQ(c.PendingSnapshot().size(), 1u);
  FBroker.Send(0, B({0x90, 0x03, id >> 8, id & 0xFF, 0x01}));
  ASSERT_TRUE(WaitFor("SubAck " + std::to_string(id) + " 1 main"));
  EXPECT_TRUE(c.PendingSnapshot().empty());

  int uid = c.Unsubscribe(TTopicList{"cmd/1", "x"});
  ASSERT_EQ(uid, id + 1);
  auto unsub = FBroker.NextPacket(0);
  ASSERT_TRUE(unsub);
  EXPECT_EQ(*unsub, EncodeUnsubscribe(static_cast<uint16_t>(uid), {"cmd/1", "x"}));
  FBroker.Send(0, B({0xB0, 0x02, uid >> 8, uid & 0xFF}));
  ASSERT_TRUE(WaitFor("UnSubAck " + std::to_string(uid) + " main"));
  EXPECT_TRUE(c.PendingSnapshot().empty());
}

TEST_F(MQTTClientTest, PublishAtEachQos) {
  TMQTT& c = MakeClient(FBroker.Port());
  EXPECT_THROW(c.Publish("t", "x", 3), EInvalidOperation);
  EXPECT_FALSE(c.Publish("t", "x", 0));
  ConnectAndAck(c);
  try {
    c.Publish("t", "x", 3);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "QoS level can only be equal to or between 0 and 3.");
  }
  EXPECT_THROW(c.Publish("t", "x", -1), EInvalidOperation);

  EXPECT_TRUE(c.Publish("t", "q0", 0));
  EXPECT_EQ(*FBroker.NextPacket(0), B({0x30, 0x05, 0x00, 0x01, 't', 'q', '0'}));
  EXPECT_EQ(Count("PublishSend t 0 q0 0"), 1u);
  EXPECT_TRUE(c.PendingSnapshot().empty());

  EXPECT_TRUE(c.Publish("t", "q1", 1));
  auto p1 = FBroker.NextPacket(0);
  ASSERT_TRUE(p1);
  ASSERT_EQ((*p1)[0], 0x32);
  int id1 = ((*p1)[5] << 8) | (*p1)[6];
  ASSERT_EQ(c.PendingSnapshot().size(), 1u);
  EXPECT_EQ(c.PendingSnapshot()[0].Bytes, *p1);
  FBroker.Send(0, EncodePubAck(static_cast<uint16_t>(id1)));
  ASSERT_TRUE(WaitFor("PubAck " + std::to_string(id1) + " main"));
  EXPECT_TRUE(c.PendingSnapshot().empty());

  EXPECT_TRUE(c.Publish("t", TBytes{'q', '2'}, 2));
  auto p2 = FBroker.NextPacket(0);
  ASSERT_TRUE(p2);
  ASSERT_EQ((*p2)[0], 0x34);
  uint16_t id2 = static_cast<uint16_t>(((*p2)[5] << 8) | (*p2)[6]);
  FBroker.Send(0, EncodePubRec(id2));
  auto rel = FBroker.NextPacket(0);
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, EncodePubRel(id2));
  ASSERT_TRUE(WaitFor("PubRelSend " + std::to_string(id2) + " main"));
  EXPECT_EQ(Count("PubRec " + std::to_string(id2) + " main"), 1u);
  AfterLoopTask();
  EXPECT_TRUE(c.PendingSnapshot().empty());  // the PUBLISH and the PUBREL just registered are both dropped
  FBroker.Send(0, EncodePubComp(id2));
  ASSERT_TRUE(WaitFor("PubComp " + std::to_string(id2) + " main"));
}

TEST_F(MQTTClientTest, ReceivedPublishIsAcknowledgedOnceAndReportedOnTheMainLoop) {
  TMQTT& c = MakeClient(FBroker.Port());
  ConnectAndAck(c);
  FBroker.Send(0, B({0x30, 0x05, 0x00, 0x01, 't', 'h', 'i'}));
  ASSERT_TRUE(WaitFor("PublishBytes t 0 hi 0 main"));

  FBroker.Send(0, B({0x32, 0x07, 0x00, 0x01, 't', 0x00, 0x11, 'h', 'i'}));
  EXPECT_EQ(*FBroker.NextPacket(0), EncodePubAck(0x11));
  ASSERT_TRUE(WaitFor("PubAckSend 17 main"));
  EXPECT_EQ(Count("PublishBytes t 17 hi 1 main"), 1u);

  // Empty payload: acknowledged and reported as acknowledged, but not as a message.
  FBroker.Send(0, B({0x32, 0x05, 0x00, 0x01, 't', 0x00, 0x12}));
  EXPECT_EQ(*FBroker.NextPacket(0), EncodePubAck(0x12));
  ASSERT_TRUE(WaitFor("PubAckSend 18 main"));
  EXPECT_TRUE(EventsWith("PublishBytes t 18").empty());

  FBroker.Send(0, B({0x34, 0x07, 0x00, 0x01, 't', 0x00, 0x13, 'h', 'o'}));
  EXPECT_EQ(*FBroker.NextPacket(0), EncodePubRec(0x13));
  ASSERT_TRUE(WaitFor("PubRecSend 19 main"));
  EXPECT_EQ(Count("PublishBytes t 19 ho 2 main"), 1u);
  ASSERT_EQ(c.PendingSnapshot().size(), 1u);  // the PUBREC waits for PUBREL
  FBroker.Send(0, EncodePubRel(0x13));
  EXPECT_EQ(*FBroker.NextPacket(0), EncodePubComp(0x13));
  ASSERT_TRUE(WaitFor("PubCompSend 19 main"));
  EXPECT_EQ(Count("PubRel 19 main"), 1u);
  AfterLoopTask();
  EXPECT_TRUE(c.PendingSnapshot().empty());

  // Nothing was acknowledged twice: a publish sent now is the next packet the broker sees.
  ExpectNextIsBarrier(c);
}

TEST_F(MQTTClientTest, ConnAckWithoutBodyIsIgnored) {
  TMQTT& c = MakeClient(FBroker.Port());
  c.Connect();
  ASSERT_TRUE(FBroker.NextPacket(0));
  FBroker.Send(0, B({0x20, 0x00}));
  FBroker.Send(0, B({0x20, 0x02, 0x00, 0x05}));
  ASSERT_TRUE(WaitFor("ConnAck 5 main"));
  EXPECT_EQ(EventsWith("ConnAck").size(), 1u);
}

TEST_F(MQTTClientTest, MoreThan500CacheFilesAreAllDeletedAtConnAck) {
  TMQTTCacheFolder cache(CacheDir());
  for (int i = 0; i < 501; ++i) cache.Save({static_cast<uint16_t>(i + 1), 1, 1, EncodePubRel(static_cast<uint16_t>(i + 1))});
  ASSERT_EQ(cache.List().size(), 501u);
  TMQTT& c = MakeClient(FBroker.Port());
  ConnectAndAck(c);
  EXPECT_TRUE(cache.List().empty());
  ExpectNextIsBarrier(c);  // none of them was sent
}

TEST_F(MQTTClientTest, CacheFilesAreSentFromLastToFirstAndDeleted) {
  fs::create_directories(CacheDir());
  auto write = [&](const std::string& name, const TBytes& content) {
    std::ofstream(fs::path(CacheDir()) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  };
  write("00000000000000000000000000000001", EncodeCacheFile({1, 1, 1, EncodePubRel(1)}));
  write("00000000000000000000000000000002", EncodeCacheFile({2, 1, 1, EncodePublish("t", 2, 1, {'x'})}));
  write("00000000000000000000000000000003", EncodeCacheFile({3, 1, 1, EncodeSubscribe(3, {{"a", 0}})}));
  write("00000000000000000000000000000004", B({0, 1, 2}));  // broken
  TMQTT& c = MakeClient(FBroker.Port());
  ConnectAndAck(c);
  EXPECT_EQ(*FBroker.NextPacket(0), EncodeSubscribe(3, {{"a", 0}}));
  EXPECT_EQ(*FBroker.NextPacket(0), EncodePublish("t", 2, 1, {'x'}));
  EXPECT_EQ(*FBroker.NextPacket(0), EncodePubRel(1));
  EXPECT_TRUE(TMQTTCacheFolder(CacheDir()).List().empty());
  EXPECT_TRUE(WaitFor("log Mqtt-> 缓存文件无效，已删除：00000000000000000000000000000004\r"));
  EXPECT_TRUE(c.PendingSnapshot().empty());  // read-back entries do not become pending
}

TEST_F(MQTTClientTest, PendingSubscribeIsResentOnceThenCached) {
  std::atomic<uint64_t> now{1000};
  TMQTT& c = MakeClient(FBroker.Port());
  c.SetClock([&] { return now.load(); });
  ConnectAndAck(c, 0);
  int id = c.Subscribe("a", 0);
  auto sub = FBroker.NextPacket(0);
  ASSERT_TRUE(sub);
  FBroker.Close(0);
  ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r"));

  now += 10;
  c.Connect();
  ASSERT_TRUE(FBroker.WaitConnections(2));
  EXPECT_EQ((*FBroker.NextPacket(1))[0], 0x10);
  EXPECT_EQ(*FBroker.NextPacket(1), *sub);  // sent once more, unchanged
  ASSERT_TRUE(WaitUntil([&] { auto p = c.PendingSnapshot(); return p.size() == 1 && p[0].PushCount == 1; }));
  FBroker.Close(1);
  ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r", 2));

  c.Connect();
  ASSERT_TRUE(FBroker.WaitConnections(3));
  EXPECT_EQ((*FBroker.NextPacket(2))[0], 0x10);
  ASSERT_TRUE(WaitUntil([&] { return TMQTTCacheFolder(CacheDir()).List().size() == 1; }));
  EXPECT_TRUE(c.PendingSnapshot().empty());
  auto file = TMQTTCacheFolder::Read(TMQTTCacheFolder(CacheDir()).List()[0]);
  auto entry = DecodeCacheFile(*file);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->MessageID, id);
  EXPECT_EQ(entry->PushCount, 1u);
  EXPECT_EQ(entry->TimeOut, 1000u);
  EXPECT_EQ(entry->Bytes, *sub);
  // The next CONNACK sends it from the cache.
  FBroker.Send(2, kConnAckOk);
  EXPECT_EQ(*FBroker.NextPacket(2), *sub);
  EXPECT_TRUE(WaitUntil([&] { return TMQTTCacheFolder(CacheDir()).List().empty(); }));
}

TEST_F(MQTTClientTest, MessageIdentifiersSkip65535) {
  TMQTT& c = MakeClient(FBroker.Port());
  EXPECT_EQ(c.NextMessageID(), 1);
  for (int i = 2; i < 65534; ++i) c.NextMessageID();
  EXPECT_EQ(c.NextMessageID(), 65534);
  EXPECT_EQ(c.NextMessageID(), 1);
}

TEST_F(MQTTClientTest, SilentBrokerIsDetectedByTheKeepAliveWatch) {
  TMQTT& c = MakeClient(FBroker.Port(), 1);
  ConnectAndAck(c);
  auto ping = FBroker.NextPacket(0);
  ASSERT_TRUE(ping);
  EXPECT_EQ(*ping, B({0xC0, 0x00}));
  // The broker never answers: the connection is closed and the normal disconnection follows.
  ASSERT_TRUE(WaitFor("log Mqtt-> 心跳超时，未收到服务器应答，关闭连接\r"));
  ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r"));
  EXPECT_FALSE(c.isConnected());
  EXPECT_TRUE(WaitUntil([&] { return FBroker.PeerClosed(0); }));
}

TEST_F(MQTTClientTest, StalledSendIsClosedByTheWatch) {
  TMQTT& c = MakeClient(FBroker.Port(), 4);
  ConnectAndAck(c);
  FBroker.PauseReading(0);
  // Far more than the socket buffers hold: the send stops making progress and must not wait forever.
  EXPECT_FALSE(c.Publish("t", TBytes(24 * 1024 * 1024, 'x'), 0));
  EXPECT_TRUE(WaitFor("log Mqtt-> 发送超时，服务器未接收数据，关闭连接\r"));
  EXPECT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r"));
  EXPECT_FALSE(c.isConnected());
}

TEST_F(MQTTClientTest, AnsweredPingsKeepTheConnection) {
  TMQTT& c = MakeClient(FBroker.Port(), 1);
  ConnectAndAck(c);
  // Three rounds of the one-second keep-alive, each ping answered.
  int pings = 0;
  for (int packets = 0; pings < 3 && packets < 100; ++packets) {
    auto p = FBroker.NextPacket(0, std::chrono::seconds(30));
    if (!p) break;
    if (*p == B({0xC0, 0x00})) {
      ++pings;
      FBroker.Send(0, B({0xD0, 0x00}));
    }
  }
  EXPECT_GE(pings, 2);
  EXPECT_TRUE(WaitFor("PingResp", 3));
  EXPECT_TRUE(c.isConnected());
  EXPECT_GE(Count("PingResp"), 2u);
  EXPECT_TRUE(EventsWith("log Mqtt-> 心跳超时").empty());
}

TEST_F(MQTTClientTest, AnIncompleteTailDoesNotSpanConnections) {
  TMQTT& c = MakeClient(FBroker.Port());
  ConnectAndAck(c, 0);
  // A PUBLISH that never completes. TCP hands the client these bytes before the end of the connection.
  FBroker.Send(0, B({0x30, 0x7F, 0x00, 0x01}));
  FBroker.Close(0);
  ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r"));
  ConnectAndAck(c, 1);  // the CONNACK of the new connection is seen
}

TEST_F(MQTTClientTest, WhatArrivesRightBeforeTheCloseIsHandledBeforeTheEnd) {
  // A broker refusing a login sends its CONNACK and hangs up at once; a message may precede a close too.
  for (int round = 0; round < 20; ++round) {
    TMQTT& c = MakeClient(FBroker.Port());  // the previous round's client logs its end while replaced
    {
      std::lock_guard lk(FLock);
      FEvents.clear();
    }
    c.Connect();
    ASSERT_TRUE(FBroker.WaitConnections(round + 1));
    ASSERT_TRUE(WaitFor("log Mqtt-> 通讯正常，拉起会话、心跳和监听线程\r"));
    TBytes bytes = B({0x20, 0x02, 0x00, 0x05});
    if (round % 2) bytes = B({0x20, 0x02, 0x00, 0x00, 0x30, 0x05, 0x00, 0x01, 0x74, 0x68, 0x69});
    FBroker.Send(round, bytes);
    FBroker.Close(round);
    ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r")) << round;
    std::vector<std::string> seen;
    for (auto& e : Events())
      if (e.rfind("ConnAck", 0) == 0 || e.rfind("PublishBytes", 0) == 0 || e.find("断开连接") != std::string::npos)
        seen.push_back(e);
    std::vector<std::string> expected{"ConnAck 5 main", "log Mqtt-> 断开连接 FisConnected = 0\r"};
    if (round % 2) expected = {"ConnAck 0 main", "PublishBytes t 0 hi 0 main", "log Mqtt-> 断开连接 FisConnected = 0\r"};
    EXPECT_EQ(seen, expected) << round;
  }
}

TEST_F(MQTTClientTest, HostileBytesNeverBreakTheClient) {
  TMQTT& c = MakeClient(FBroker.Port());
  std::mt19937 gen(1234);
  for (int round = 0; round < 3; ++round) {
    ConnectAndAck(c, round);
    for (int i = 0; i < 50; ++i) {
      TBytes junk(static_cast<size_t>(gen() % 2000));
      for (auto& b : junk) b = static_cast<uint8_t>(gen());
      FBroker.Send(round, junk);
    }
    // Valid packets with bad contents.
    FBroker.Send(round, B({0x32, 0x03, 0x00, 0x09, 't'}));
    FBroker.Send(round, B({0x20, 0x01, 0x00}));
    FBroker.Send(round, B({0x90, 0x02, 0x00, 0x01}));
    FBroker.Close(round);  // after the bytes above, which the client reads before the end
    ASSERT_TRUE(WaitFor("log Mqtt-> 断开连接 FisConnected = 0\r", static_cast<size_t>(round + 1)));
  }
}

TEST_F(MQTTClientTest, ManyPacketsArriveInOrderAndNothingIsDropped) {
  TMQTT& c = MakeClient(FBroker.Port());
  std::atomic<int> next{0};
  std::atomic<bool> inOrder{true};
  std::atomic<bool> stall{true};
  ConnectAndAck(c);
  c.OnPublishBytes = [&](TMQTT&, const std::string&, int, const TBytes& p, int) {
    // A slow first handler lets the received data pile up past the buffering limit.
    if (stall.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int v = 0;
    std::memcpy(&v, p.data(), sizeof v);
    if (v != next.load()) inOrder = false;
    ++next;
  };
  // 600 large packets (about 40 MB), then 30000 tiny ones (more than a FIFO holds in one chunk run).
  const int big = 600, small = 30000;
  TBytes payload(64 * 1024, 0x55);
  for (int i = 0; i < big; ++i) {
    std::memcpy(payload.data(), &i, sizeof i);
    FBroker.Send(0, EncodePublish("t", 0, 0, payload));
  }
  TBytes tiny;
  for (int i = big; i < big + small; ++i) {
    TBytes v(sizeof i);
    std::memcpy(v.data(), &i, sizeof i);
    TBytes p = EncodePublish("t", 0, 0, v);
    tiny.insert(tiny.end(), p.begin(), p.end());
  }
  FBroker.Send(0, tiny);
  ASSERT_TRUE(WaitUntil([&] { return next.load() == big + small; }, std::chrono::seconds(60))) << next.load();
  EXPECT_TRUE(inOrder.load());
  EXPECT_TRUE(c.isConnected());
}

// Destroyed at any moment around a connection's opening (before the socket reports it, while its callback
// writes the CONNECT, right after): the client never reaches for a socket that is going away, and starts no
// timer or session pass that outlives it. Sanitized builds show a stray access.
TEST_F(MQTTClientTest, DestroyedAsItsConnectionOpens) {
  for (int i = 0; i < 60; ++i) {
    TMQTT& c = MakeClient(FBroker.Port());
    const int seen = FBroker.Connections();
    const size_t opened = Count("log Mqtt-> Socket连接成功 ASuccess=-1\r");
    c.Connect();
    if (i % 3 == 1) {
      ASSERT_TRUE(FBroker.WaitConnections(seen + 1));
    } else if (i % 3 == 2) {
      ASSERT_TRUE(WaitFor("log Mqtt-> Socket连接成功 ASuccess=-1\r", opened + 1));
    }
    FClient.reset();
  }
  // Every connection the broker saw was closed again.
  EXPECT_TRUE(WaitUntil([&] {
    for (int k = 0; k < FBroker.Connections(); ++k)
      if (!FBroker.PeerClosed(k)) return false;
    return true;
  }));
}

TEST_F(MQTTClientTest, DestroyedWhileDataIsFlowing) {
  TMQTT& c = MakeClient(FBroker.Port());
  ConnectAndAck(c);
  std::atomic<int> handled{0};
  c.OnPublishBytes = [&](TMQTT&, const std::string&, int, const TBytes&, int) {
    ++handled;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow handler keeps data queued
  };
  TBytes many;
  for (int i = 0; i < 5000; ++i) {
    TBytes p = EncodePublish("t", 0, 0, {'x'});
    many.insert(many.end(), p.begin(), p.end());
  }
  FBroker.Send(0, many);
  ASSERT_TRUE(WaitUntil([&] { return handled.load() > 0; }));  // flowing
  c.Publish("t", "bye", 1);
  FClient.reset();  // must not hang or touch freed memory
  EXPECT_TRUE(WaitUntil([&] { return FBroker.PeerClosed(0); }));
}

}  // namespace
