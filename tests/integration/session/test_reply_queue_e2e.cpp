// The agent program against the development cloud: a command reply the cloud did not take survives the end of
// the agent (a kill, an orderly stop) and reaches the cloud exactly once after the next start; a reply the cloud
// took is not sent again; what the reply queue holds that cannot be sent is dropped with a log line.
#include <gtest/gtest.h>

#include "SessionPeers.h"

using namespace zel::test;
using namespace std::chrono_literals;

namespace {

const std::string kSN = TAgentPeer::kSN;
const std::string kReplyPath = "/api/product.upload_info/replyCommand";

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ReplyQueueEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Cloud.Ready()) << Cloud.Timeline();
    ASSERT_TRUE(Pulse.Ready());
  }
  void TearDown() override {
    if (Agent.Running()) Agent.Terminate();
  }
  std::string QueueFolder() const { return Agent.Folder() + "AppFiles/ReplyQueue/"; }
  // The names of the files in the reply queue.
  std::vector<std::string> Queued() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(QueueFolder(), ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().filename().string());
    return out;
  }
  // How often the cloud took a reply with `sign`.
  size_t Taken(const std::string& sign) {
    size_t n = 0;
    for (auto& r : Cloud.Replies(kSN)) n += r["message_sign"] == sign;
    return n;
  }
  // Starts the agent (the `run`th time) and waits until its command channel is subscribed and its start-up
  // synchronisation replied.
  void StartConnected(int run) {
    ASSERT_TRUE(Agent.Start());
    ASSERT_TRUE(Agent.WaitLine("Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success", run, 60s)) << Dump();
    ASSERT_TRUE(Agent.WaitLine("线程终止！一次性数据更新完毕!", run, 60s)) << Dump();
  }
  std::string Dump() {
    std::string s;
    for (auto& l : Agent.Log()) s += l.substr(0, 300) + "\n";  // the reports' lines are long
    return s + Agent.Output() + Cloud.Timeline();
  }
  TDevCloudPeer Cloud;
  TPulsePeer Pulse;
  TProbePeer Probe;
  TAgentPeer Agent{Cloud, Probe, Pulse};
};

TEST_F(ReplyQueueEndToEnd, AReplyTheCloudDidNotTakeArrivesOnceAfterTheAgentEndedAndStartedAgain) {
  enum TEnd { Kill, Stop };
  struct TCase {
    const char* Name;
    TJson Fault;             // on the reply path, for one request
    std::string FailedWhen;  // an agent log line, or (cloud: ...) a line of the cloud's timeline
    TEnd End;
  };
  const std::string stallLine = "POST replyCommand  " + kSN + "  fault: stall";
  const std::vector<TCase> cases = {
      {"the cloud answered 503, then a kill before the retry", {{"kind", "http_status"}, {"status", 503}},
       "回复指令发送失败，稍后重发：", Kill},
      // The first attempt never ends: only what was on disk before it was made survives.
      {"a kill while the cloud holds the first attempt", {{"kind", "stall"}, {"delay_ms", 20000}}, "(cloud)", Kill},
      {"an orderly stop while the cloud holds the first attempt", {{"kind", "stall"}, {"delay_ms", 20000}}, "(cloud)",
       Stop},
  };
  StartConnected(1);
  int run = 1, stalls = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string taken = "taken-" + std::to_string(i), lost = "lost-" + std::to_string(i);
    // A reply the cloud takes leaves nothing behind in the queue.
    ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"wifi":1},"message_sign":")" + taken + R"("})"));
    ASSERT_TRUE(WaitUntil([&] { return Taken(taken) == 1; })) << Dump();
    ASSERT_TRUE(WaitUntil([&] { return Queued().empty(); })) << Dump();

    TJson fault = c.Fault;
    fault["path"] = kReplyPath;
    fault["count"] = 1;
    ASSERT_TRUE(Cloud.Post("/control/faults", fault).is_object());
    ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"wifi":1},"message_sign":")" + lost + R"("})"));
    if (c.FailedWhen == "(cloud)") {
      ++stalls;
      ASSERT_TRUE(WaitUntil([&] {
        const std::string t = Cloud.Timeline();
        int n = 0;
        for (size_t p = t.find(stallLine); p != std::string::npos; p = t.find(stallLine, p + 1)) ++n;
        return n == stalls;
      })) << Dump();
    } else {
      ASSERT_TRUE(Agent.WaitLine(c.FailedWhen + lost)) << Dump();
    }
    EXPECT_EQ(Queued().size(), 1u);
    if (c.End == Kill) {
      Agent.Kill();
    } else {
      Agent.TerminateInOrder();
    }
    EXPECT_EQ(Taken(lost), 0u) << Dump();

    const int loaded = Agent.Count("回复队列中有 1 条回复待发，现在发送");
    StartConnected(++run);
    ASSERT_TRUE(WaitUntil([&] { return Taken(lost) >= 1; })) << Dump();
    EXPECT_EQ(Agent.Count("回复队列中有 1 条回复待发，现在发送"), loaded + 1) << "the reply taken before is not in it";
    ASSERT_TRUE(WaitUntil([&] { return Queued().empty(); })) << Dump();
    auto r = *Cloud.ReplyTo(kSN, lost);
    EXPECT_EQ(r["Status"], 2);
    EXPECT_EQ(r["message"], "");
  }
  Agent.TerminateInOrder();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Taken("taken-" + std::to_string(i)), 1u) << cases[i].Name;
    EXPECT_EQ(Taken("lost-" + std::to_string(i)), 1u) << cases[i].Name;
  }
}

TEST_F(ReplyQueueEndToEnd, WhatTheQueueHoldsThatCannotBeSentIsDroppedWithALogLine) {
  const int64_t now = UnixNow();
  auto entry = [](const std::string& sign, int64_t created, int attempts) {
    return TJson{{"message_sign", sign}, {"Status", 1}, {"message", "m"}, {"created", created}, {"attempts", attempts}}
        .dump();
  };
  const struct {
    std::string File, Bytes, Line;
  } dropped[] = {
      {"garbage.json", std::string("\x00\x01\xff not json", 13), "回复队列中的文件已损坏，删除：garbage.json"},
      {"truncated.json", entry("truncated", now, 0).substr(0, 30), "回复队列中的文件已损坏，删除：truncated.json"},
      {"types.json", R"({"message_sign":7,"Status":"1","message":"","created":0,"attempts":0})",
       "回复队列中的文件已损坏，删除：types.json"},
      {"array.json", "[" + entry("array", now, 0) + "]", "回复队列中的文件已损坏，删除：array.json"},
      {"huge.json", entry("huge", now, 0) + std::string(2 << 20, ' '), "回复队列中的文件已损坏，删除：huge.json"},
      {"half.json.tmp", entry("half", now, 0), "回复队列中的文件未写完，删除：half.json.tmp"},
      {"old.json", entry("old", now - 3600, 1), "待发的回复已超过重发时限，放弃：old"},
      {"spent.json", entry("spent", now - 60, 5), "回复指令重发 5 次仍失败，放弃：spent"},
  };
  for (const auto& d : dropped) WriteFile(QueueFolder() + d.File, d.Bytes);
  WriteFile(QueueFolder() + "due.json", entry("due", now - 30, 1));

  StartConnected(1);
  ASSERT_TRUE(WaitUntil([&] { return Taken("due") == 1; })) << Dump();
  EXPECT_EQ(Agent.Count("回复指令重发成功（第 2 次）：due"), 1) << Dump();
  EXPECT_EQ(Agent.Count("回复队列中有 1 条回复待发，现在发送"), 1) << Dump();
  for (const auto& d : dropped) EXPECT_EQ(Agent.Count(d.Line), 1) << d.File << "\n" << Dump();
  ASSERT_TRUE(WaitUntil([&] { return Queued().empty(); })) << Dump();
  EXPECT_TRUE(Agent.Running());
  Agent.TerminateInOrder();
  for (const char* sign : {"truncated", "array", "huge", "half", "old", "spent"}) EXPECT_EQ(Taken(sign), 0u) << sign;
  EXPECT_EQ(Taken("due"), 1u);
}

}  // namespace
