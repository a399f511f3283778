// Command replies that got no usable answer are sent again from the retry thread until the cloud takes them,
// never again after that, at most as often as the plan says, and not at all when the cloud refused them. Kept
// on disk, they pass to the next client within the same bounds.
#include <filesystem>
#include <thread>

#include "agent/cloud_api/uReplyQueue.h"
#include "tests/integration/cloud_api/uOpenApiFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uWaitUntil.h"

namespace zel::test {
namespace {

namespace p = openapi_path;
using namespace std::chrono_literals;
using J = TDevCloudPeer::TJsonValue;

class ReplyRetry : public OpenApiTest {
 protected:
  void Plan(std::vector<std::chrono::milliseconds> pauses) {
    TReplyRetryPlan plan;
    plan.Pauses = std::move(pauses);
    FApi->SetReplyRetryPlan(plan);
  }
  // The files of a reply queue.
  static std::vector<std::string> Queued(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().string());
    return out;
  }
  // The replies the cloud recorded as accepted, by sign.
  std::vector<std::string> Accepted() const {
    std::vector<std::string> out;
    const J terminal = FCloud->Terminal(kSn);
    for (const auto& r : terminal["replies"]) out.push_back(r["message_sign"].get<std::string>());
    return out;
  }
};

TEST_F(ReplyRetry, AReplyWithoutAUsableAnswerIsSentAgainUntilTheCloudTakesIt) {
  struct TCase {
    const char* Name;
    J Fault;
    size_t Posts;  // attempts until the cloud took the reply
  };
  const std::vector<TCase> cases = {
      {"server error twice", J{{"kind", "http_status"}, {"status", 500}, {"count", 2}}, 3},
      {"unavailable", J{{"kind", "http_status"}, {"status", 503}, {"count", 1}}, 2},
      {"a proxy's page", J{{"kind", "not_json"}, {"count", 1}}, 2},
      {"no body", J{{"kind", "empty"}, {"count", 1}}, 2},
      {"an array", J{{"kind", "array"}, {"count", 1}}, 2},
      {"four failures, the fifth attempt taken", J{{"kind", "http_status"}, {"status", 502}, {"count", 4}}, 5},
  };
  Plan({1ms, 1ms, 1ms, 1ms});
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string sign = "retry-" + std::to_string(i);
    J f = c.Fault;
    f["path"] = p::kReplyCommand;
    FCloud->Fault(f);
    const size_t before = FCloud->Requests(p::kReplyCommand).size();
    EXPECT_FALSE(FApi->ReplyMessage(sign, 1, "done")) << c.Name;
    ASSERT_TRUE(WaitUntil([&] { return FLog.HasMessageStarting("回复指令重发成功（第 " + std::to_string(c.Posts) + " 次）：" + sign); }))
        << c.Name << "\n" << FLog.Text();
    EXPECT_EQ(FApi->RepliesWaiting(), 0u) << c.Name;
    EXPECT_EQ(FCloud->Requests(p::kReplyCommand).size() - before, c.Posts) << c.Name;
  }
  std::vector<std::string> want;
  for (size_t i = 0; i < cases.size(); ++i) want.push_back("retry-" + std::to_string(i));
  EXPECT_EQ(Accepted(), want);  // each reply accepted once
}

TEST_F(ReplyRetry, ARefusalOrAnAcceptedReplyIsNotSentAgain) {
  Plan({1ms});
  FCloud->Fault({{"path", p::kReplyCommand}, {"kind", "code"}, {"code", 500}, {"count", 1}});
  EXPECT_FALSE(FApi->ReplyMessage("refused", 1, ""));
  EXPECT_EQ(FApi->RepliesWaiting(), 0u);
  EXPECT_TRUE(FApi->ReplyMessage("taken", 1, ""));
  EXPECT_EQ(FApi->RepliesWaiting(), 0u);
  EXPECT_EQ(FCloud->Requests(p::kReplyCommand).size(), 2u);
  EXPECT_FALSE(FLog.HasMessageStarting("回复指令发送失败"));
}

TEST_F(ReplyRetry, GivesUpAfterThePlansLastAttempt) {
  Plan({1ms, 1ms, 1ms, 1ms});
  FCloud->Fault({{"path", p::kReplyCommand}, {"kind", "http_status"}, {"status", 500}});
  EXPECT_FALSE(FApi->ReplyMessage("lost", 2, "x"));
  ASSERT_TRUE(WaitUntil([&] { return FLog.HasMessage("回复指令重发 5 次仍失败，放弃：lost"); })) << FLog.Text();
  EXPECT_EQ(FApi->RepliesWaiting(), 0u);
  EXPECT_EQ(FCloud->Requests(p::kReplyCommand).size(), 5u);
}

// A cloud that is away: nothing listens where it was. The command's own attempt fails at once, and the retry
// thread ends at shutdown without waiting out its pause.
TEST_F(ReplyRetry, ShutdownEndsTheWaitForTheNextAttempt) {
  std::stop_source shutdown;
  TAgentSettings s = Settings();
  FCloud.reset();
  auto api = std::make_unique<THttpOpenApi>(s, shutdown.get_token());
  TReplyRetryPlan plan;
  plan.Pauses = {std::chrono::hours(1)};
  api->SetReplyRetryPlan(plan);
  EXPECT_FALSE(api->ReplyMessage("while away", 1, ""));
  EXPECT_EQ(api->RepliesWaiting(), 1u);
  shutdown.request_stop();
  api.reset();  // returns without the hour's pause
  EXPECT_TRUE(FLog.HasMessage("回复指令发送失败，稍后重发：while away") || WaitUntil([&] {
    return FLog.HasMessage("回复指令发送失败，稍后重发：while away");
  }));
}

// The replies an earlier client kept are sent oldest first; beyond the plan's count the oldest are given up.
TEST_F(ReplyRetry, TheNextClientSendsTheNewestKeptRepliesUpToTheCount) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/ReplyQueue/";
  TReplyQueue earlier(folder);
  for (int i = 0; i < 5; ++i) {
    TReplyEntry e;
    e.Sign = "kept-" + std::to_string(i);
    e.Status = 1;
    e.Created = UnixNow() - 50 + i;
    e.Attempts = 1;
    ASSERT_TRUE(earlier.Put(e));
  }
  TReplyRetryPlan plan;
  plan.Pauses = {1ms};
  plan.MaxWaiting = 3;
  FApi->SetReplyRetryPlan(plan);
  FApi->KeepRepliesIn(folder);
  ASSERT_TRUE(WaitUntil([&] { return Queued(folder).empty(); })) << FLog.Text();
  EXPECT_EQ(Accepted(), (std::vector<std::string>{"kept-2", "kept-3", "kept-4"}));
  EXPECT_TRUE(FLog.HasMessage("待重发的回复过多，放弃：kept-0"));
  EXPECT_TRUE(FLog.HasMessage("待重发的回复过多，放弃：kept-1"));
  EXPECT_TRUE(FLog.HasMessage("回复队列中有 3 条回复待发，现在发送"));
}

// The attempts a reply used up are on disk with it: the next client makes only the ones left.
TEST_F(ReplyRetry, TheAttemptsBoundHoldsAcrossClients) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/ReplyQueue/";
  FCloud->Fault({{"path", p::kReplyCommand}, {"kind", "http_status"}, {"status", 500}});
  TReplyRetryPlan plan;
  plan.Pauses = {1ms, std::chrono::hours(1)};
  std::stop_source shutdown;
  auto first = std::make_unique<THttpOpenApi>(Settings(), shutdown.get_token());
  first->SetReplyRetryPlan(plan);
  first->KeepRepliesIn(folder);
  EXPECT_FALSE(first->ReplyMessage("spent", 1, ""));
  // The second attempt failed and its count is on disk; the third waits an hour.
  ASSERT_TRUE(WaitUntil([&] {
    auto files = Queued(folder);
    return files.size() == 1 && ReadFile(files[0]).find("\"attempts\":2") != std::string::npos;
  })) << FLog.Text();
  shutdown.request_stop();
  first.reset();
  EXPECT_EQ(FCloud->Requests(p::kReplyCommand).size(), 2u);

  FApi->SetReplyRetryPlan(plan);
  FApi->KeepRepliesIn(folder);
  ASSERT_TRUE(WaitUntil([&] { return FLog.HasMessage("回复指令重发 3 次仍失败，放弃：spent"); })) << FLog.Text();
  EXPECT_TRUE(Queued(folder).empty());
  EXPECT_EQ(FCloud->Requests(p::kReplyCommand).size(), 3u);
}

}  // namespace
}  // namespace zel::test
