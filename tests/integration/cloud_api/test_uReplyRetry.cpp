// Command replies that got no usable answer are sent again from the retry thread until the cloud takes them,
// never again after that, at most as often as the plan says, and not at all when the cloud refused them.
#include <thread>

#include "tests/integration/cloud_api/uOpenApiFixture.h"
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

}  // namespace
}  // namespace zel::test
