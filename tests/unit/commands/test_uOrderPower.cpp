// Shutdown, restart and their cancellation through the systemd tools, with stand-in tools on PATH that
// record how they were called.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "CommandFakes.h"
#include "agent/commands/uOrderExecute.h"
#include "platform/uMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"

using namespace zel;

namespace {

class OrderPower : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldPath = getenv("PATH") ? getenv("PATH") : "";
    Tool("systemctl", 0);
    Tool("systemd-run", 0);
    setenv("PATH", (Bin() + ":" + FOldPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", FOldPath.c_str(), 1); }

  std::string Bin() { return Dir.Path() + "bin"; }
  // A tool that appends "<name> <args>" to calls.txt and ends with `code`.
  void Tool(const std::string& name, int code) {
    zel::test::WriteFile(Bin() + "/" + name, "#!/bin/sh\necho \"" + name + " $*\" >> " + Dir.Path() +
                                                  "calls.txt\nexit " + std::to_string(code) + "\n");
    std::filesystem::permissions(Bin() + "/" + name, std::filesystem::perms::owner_all);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    std::istringstream in(zel::test::ReadFile(Dir.Path() + "calls.txt"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    std::filesystem::remove(Dir.Path() + "calls.txt");
    return out;
  }

  zel::test::TTempDir Dir;
  zel::test::TLogCapture Log{Dir.Path() + "log/"};
  zel::test::TFakeCloud Cloud;
  zel::test::TFakeApps Apps;
  platform::TMainLoop Loop;
  TOrdExutClass Exec{{Cloud, Apps, Loop, nullptr, nullptr}};
  std::string FOldPath;
};

const std::string kStop = "systemctl stop zel-shutdown.timer";

TEST_F(OrderPower, CommandsRunTheToolsAndReply) {
  struct TCase {
    std::string Json;
    std::vector<std::string> Calls;
    int Status;
  };
  const std::vector<TCase> cases = {
      {R"({"Command":{"poweroff":60},"message_sign":"p"})",
       {kStop, "systemd-run --unit=zel-shutdown --on-active=60s --timer-property=AccuracySec=1s --collect systemctl poweroff"}, 1},
      {R"({"Command":{"restartDevice":5},"message_sign":"p"})",
       {kStop, "systemd-run --unit=zel-shutdown --on-active=5s --timer-property=AccuracySec=1s --collect systemctl reboot"}, 1},
      {R"({"Command":{"poweroff":0},"message_sign":"p"})",
       {kStop, "systemd-run --unit=zel-shutdown --on-active=1s --timer-property=AccuracySec=1s --collect systemctl poweroff"}, 1},
      {R"({"Command":{"undoShutdown":0},"message_sign":"p"})", {kStop}, 1},
      {R"({"Command":{"undoRestart":9},"message_sign":"p"})", {kStop}, 1},
      {R"({"Command":{"poweroff":-5},"message_sign":"p"})", {}, 2},
  };
  for (const auto& c : cases) {
    TOrderMeg m;
    ASSERT_TRUE(Exec.OrderJsonAnalysis(c.Json, m)) << c.Json;
    Exec.OrderExecute(m);
    EXPECT_EQ(Calls(), c.Calls) << c.Json;
    EXPECT_EQ(Cloud.Snapshot().back(), (zel::test::TReply{"p", c.Status, ""})) << c.Json;
  }
}

TEST_F(OrderPower, ToolFailures) {
  Tool("systemctl", 5);  // nothing pending: cancelling still succeeds
  EXPECT_EQ(Exec.CancelSystemShutDown(), 1);
  EXPECT_EQ(Exec.SetSystemShutDown(30), 1);
  Tool("systemctl", 1);  // no systemd
  EXPECT_EQ(Exec.CancelSystemShutDown(), 2);
  Tool("systemd-run", 1);
  EXPECT_EQ(Exec.SetSystemRestar(30), 2);
  std::filesystem::remove(Bin() + "/systemd-run");
  setenv("PATH", Bin().c_str(), 1);
  EXPECT_EQ(Exec.SetSystemShutDown(30), 2);
  auto m = Log.Messages();
  for (auto* want : {"OrdExut-> TOrdExutClass.SetSystemRestar: systemctl could not stop zel-shutdown.timer",
                     "OrdExut-> TOrdExutClass.SetSystemRestar: systemd-run failed with exit code 1",
                     "OrdExut-> TOrdExutClass.SetSystemShutDown: systemd-run cannot be started"})
    EXPECT_NE(std::find(m.begin(), m.end(), want), m.end()) << want;
}

}  // namespace
