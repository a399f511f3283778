// The receipt printer client against scripted exports.
#include "devices/uPosPrinter.h"

#include <gtest/gtest.h>

#include "tests/unit/devices/uFakePrinterSdk.h"

namespace zel {
namespace {

using test::FakePos;

const std::string kGetVersion = "\x1D\x49\x41";

class PosClientTest : public ::testing::Test {
 protected:
  void SetUp() override { FakePos().Reset(); }
};

TEST_F(PosClientTest, VersionAnswers) {
  struct {
    const char* Name;
    std::string Answer;
    bool Answered;
    const char* Version;
  } rows[] = {
      {"prefixed", "P_V2.01", true, "V2.01"},
      {"without underscore", "V2.01", true, "V2.01"},
      {"two underscores", "P_V2_01", true, "V2_01"},
      {"ends at NUL", std::string("P_V3\0tail", 9), true, "V3"},
      {"no answer", "", false, ""},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.Name);
    FakePos().Reset();
    if (r.Answered) FakePos().Answers[kGetVersion] = r.Answer;
    TPosPrtClass c;
    EXPECT_EQ(c.GetVer(), r.Version);
    EXPECT_EQ(FakePos().Writes.front(), kGetVersion);
    EXPECT_EQ(FakePos().Calls[1], "Read 100 200");
  }
}

TEST_F(PosClientTest, FailedWriteReadsNothing) {
  FakePos().Answers[kGetVersion] = "P_V2.01";
  FakePos().WriteResult = 0;
  TPosPrtClass c;
  EXPECT_EQ(c.GetVer(), "");
  EXPECT_EQ(FakePos().Calls, (std::vector<std::string>{"Write"}));
}

TEST_F(PosClientTest, OpenOnAnOpenClientChangesNothing) {
  {
    TPosPrtClass c;
    EXPECT_TRUE(c.Open());
    EXPECT_FALSE(c.Open());
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(FakePos().Calls, (std::vector<std::string>{"Open"}));
  }
  EXPECT_EQ(FakePos().Calls.back(), "Close");  // destroying closes
  FakePos().OpenResult = 0;
  TPosPrtClass c;
  EXPECT_FALSE(c.Open());
  EXPECT_FALSE(c.isOpen());
}

TEST_F(PosClientTest, ControlCommands) {
  TPosPrtClass c;
  EXPECT_TRUE(c.SelfTestPage());
  EXPECT_TRUE(c.Module());
  EXPECT_TRUE(c.CashBoxOpen());
  EXPECT_EQ(FakePos().Writes, (std::vector<std::string>{std::string("\x1D\x28\x41\x02\x00\x00\x02", 7), "\x12\x56"}));
  FakePos().WriteResult = 0;
  EXPECT_FALSE(c.SelfTestPage());
  EXPECT_FALSE(c.CashBoxOpen());
}

}  // namespace
}  // namespace zel
