// zelora-rollback-watch in a private data folder, with stand-ins for apt-get and systemctl that write down
// their calls: a new agent that reports in time is left alone; one that does not is replaced by the kept
// package of the previous version, and the agent is told why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace zel::test {
namespace {

class RollbackWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Data() + "AppFiles/Config/Agent.ini", "[Ui]\r\nUpgradeAnswer=no\r\n\r\n[Install]\r\nRollbackSeconds=4\r\n");
    WriteFile(Data() + "packages/zelora-terminal_1.0.5_amd64.deb", "kept");
    for (const char* tool : {"apt-get", "systemctl"}) {
      WriteFile(FDir.Path() + "bin/" + tool, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> '" + Calls() + "'\n");
      fs::permissions(FDir.Path() + "bin/" + tool, fs::perms::owner_all);
    }
  }
  std::string Data() const { return FDir.Path() + "data/"; }
  std::string Calls() const { return FDir.Path() + "calls.txt"; }
  // Runs the watch for an upgrade 1.0.5 -> 1.0.6; `agent` runs beside it (the new agent's part).
  platform::TConsoleResult Watch(const std::string& agent) {
    const std::string watch = std::string(ZEL_SOURCE_DIR) + "/packaging/zelora-rollback-watch";
    return platform::RunConsole("export ZELORA_DATA='" + FDir.Path() + "data' PATH='" + FDir.Path() + "bin:'\"$PATH\"; (" +
                                    agent + ") & '" + watch + "' 1.0.5 1.0.6; rc=$?; wait; exit $rc",
                                std::chrono::seconds(60));
  }
  TTempDir FDir;
};

TEST_F(RollbackWatch, LeavesAnUpgradeAloneOnceTheNewAgentReports) {
  auto r = Watch("sleep 1; printf 'version=1.0.6\\nunix=%s\\n' $(date +%s) > \"$ZELORA_DATA/AppFiles/Config/Heartbeat\"");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadFile(Calls()), "");
  EXPECT_FALSE(fs::exists(Data() + "AppFiles/Config/Rollback.txt"));
  EXPECT_NE(ReadFile(Data() + "upgrade.log").find("the new agent reports to the cloud"), std::string::npos);
}

TEST_F(RollbackWatch, ReinstallsTheKeptVersionWhenTheNewAgentNeverReports) {
  // A state file left by the old version does not count.
  WriteFile(Data() + "AppFiles/Config/Heartbeat", "version=1.0.5\nunix=1\n");
  auto r = Watch("true");
  EXPECT_EQ(r.ExitCode, 0) << r.Output << ReadFile(Data() + "upgrade.log");
  const std::string calls = ReadFile(Calls());
  EXPECT_NE(calls.find("apt-get install -y --allow-downgrades -o DPkg::Lock::Timeout=600 " + Data() +
                       "packages/zelora-terminal_1.0.5_amd64.deb"),
            std::string::npos)
      << calls;
  EXPECT_EQ(ReadFile(Data() + "AppFiles/Config/Rollback.txt").rfind("from=1.0.6\nto=1.0.5\nseconds=4\n", 0), 0u);
  EXPECT_TRUE(fs::exists(Data() + "packages/failed-1.0.6"));
}

}  // namespace
}  // namespace zel::test
