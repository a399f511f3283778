// zelora-rollback-watch in a private data folder, with stand-ins for apt-get and systemctl that write down
// their calls: a new agent that reports in time is left alone; one that does not is judged by its own health
// (started, stayed up, main loop answering, network check reached): a broken one, or a healthy one that a
// reachable cloud refuses, is replaced by the kept package of the previous version, and the agent is told why;
// a healthy one that cannot reach the cloud stays. The package's preinst keeps a taken-back version out only
// until a newer one comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "support/TestSupport.h"
#include "tests/support/uBuildPaths.h"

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
    const std::string watch = zel::test::SourceDir() + "/packaging/zelora-rollback-watch";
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

// A stand-in for the new agent's health record, written as the agent does while the watch runs: `network` is
// what its network check found; `restart` writes a second start once the watch has seen the first; `hung` stops the main loop's
// answers (its last one long ago).
std::string HealthyAgent(const std::string& network, bool restart = false, bool hung = false) {
  const std::string h = "\"$ZELORA_DATA/AppFiles/Config/Health\"";
  return "m=\"$ZELORA_DATA/AppFiles/Config/Watched\"; while [ ! -f \"$m\" ]; do sleep 0.1; done; s=$(date +%s); n=0; "
         "while [ -f \"$m\" ]; do n=$((n+1)); " +
         std::string(restart ? "if [ $n -eq 2 ]; then until grep -q \"new agent started at $s\" \"$ZELORA_DATA/upgrade.log\"; "
                                "do sleep 0.1; done; s=$((s+1)); fi; "
                              : "") + "a=$(date +%s); " +
         std::string(hung ? "a=$((a-100)); " : "") +
         "printf 'version=1.0.6\\nstarted=%s\\nalive=%s\\nnetwork=" + network + "\\n' $s $a > " + h +
         ".new && mv " + h + ".new " + h + "; sleep 1; done";
}

TEST_F(RollbackWatch, JudgesTheNewVersionByItsOwnHealth) {
  struct TCase {
    const char* Name;
    std::string Agent;
    bool RolledBack;
    const char* Logged;
  };
  const std::vector<TCase> cases = {
      {"healthy, the cloud unreachable", HealthyAgent("unreachable"), false,
       "the new agent runs well but its network check cannot reach the cloud: keeping 1.0.6"},
      {"healthy, the cloud reachable but refusing", HealthyAgent("reachable"), true,
       "the cloud is reachable but accepted no heartbeat of the new agent"},
      {"no network check yet", HealthyAgent("unknown"), true, "the new agent never reached its network check"},
      {"restarted", HealthyAgent("unreachable", true), true, "the new agent restarted 1 times"},
      {"main loop hangs", HealthyAgent("unreachable", false, true), true, "the new agent's main loop stopped answering"},
      {"never started", "true", true, "the new agent never started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Calls());
    fs::remove(Data() + "upgrade.log");
    fs::remove(Data() + "AppFiles/Config/Health");
    fs::remove(Data() + "AppFiles/Config/Rollback.txt");
    fs::remove(Data() + "packages/failed-1.0.6");
    auto r = Watch(c.Agent);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const std::string log = ReadFile(Data() + "upgrade.log");
    EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
    EXPECT_EQ(ReadFile(Calls()).find("apt-get install") != std::string::npos, c.RolledBack) << ReadFile(Calls());
    EXPECT_EQ(fs::exists(Data() + "packages/failed-1.0.6"), c.RolledBack);
    EXPECT_FALSE(fs::exists(Data() + "AppFiles/Config/Watched"));  // the agent stops writing its record
  }
}

// The preinst of a version: a version taken back stays out, until a newer one is offered.
TEST_F(RollbackWatch, ATakenBackVersionIsRefusedOnlyUntilANewerOneIsOffered) {
  const std::string in = ReadFile(zel::test::SourceDir() + "/packaging/debian/preinst.in");
  ASSERT_FALSE(in.empty());
  auto preinst = [&](const std::string& version) {
    std::string text = in;
    for (size_t p = text.find("@PROJECT_VERSION@"); p != std::string::npos; p = text.find("@PROJECT_VERSION@", p))
      text.replace(p, 17, version);
    WriteFile(FDir.Path() + "preinst", text);
    return platform::RunConsole("ZELORA_DATA='" + FDir.Path() + "data' sh '" + FDir.Path() + "preinst' install 2>&1",
                                std::chrono::seconds(30));
  };
  WriteFile(Data() + "packages/failed-1.0.6", "");
  WriteFile(Data() + "packages/failed-1.0.8", "");
  EXPECT_NE(preinst("1.0.6").ExitCode, 0);  // offered again: refused, no loop
  EXPECT_TRUE(fs::exists(Data() + "packages/failed-1.0.6"));
  auto r = preinst("1.0.7");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(fs::exists(Data() + "packages/failed-1.0.6"));  // superseded
  EXPECT_TRUE(fs::exists(Data() + "packages/failed-1.0.8"));   // still newer than what came
  EXPECT_EQ(preinst("1.0.6").ExitCode, 0);
}

}  // namespace
}  // namespace zel::test
