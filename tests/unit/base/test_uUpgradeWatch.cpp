// The agent's side of the rollback watch: the heartbeat state file, written once per run, and the rollback
// report, kept until delivered.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/base/uUpgradeWatch.h"
#include "support/TestSupport.h"

namespace zel {
namespace {

TEST(UpgradeWatch, WritesTheHeartbeatStateOncePerRun) {
  test::TTempDir dir;
  TUpgradeWatch watch(dir.Path(), "1.0.6");
  watch.HeartbeatAccepted();
  const std::string text = test::ReadFile(dir.Path() + TUpgradeWatch::kStateFile);
  EXPECT_EQ(text.rfind("version=1.0.6\nunix=", 0), 0u) << text;
  std::filesystem::remove(dir.Path() + TUpgradeWatch::kStateFile);
  watch.HeartbeatAccepted();  // later heartbeats leave the file alone
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + TUpgradeWatch::kStateFile));
}

// The report stays until a reply carrying it reached the cloud: the watch may restart the agent again
// before its first reply.
TEST(UpgradeWatch, KeepsTheRollbackReportUntilDelivered) {
  test::TTempDir dir;
  TUpgradeWatch watch(dir.Path(), "1.0.5");
  EXPECT_EQ(watch.RollbackNote(), "");
  test::WriteFile(dir.Path() + TUpgradeWatch::kRollbackFile, "from=1.0.6\nto=1.0.5\nseconds=300\nunix=1797333536\n");
  const std::string note = "终端服务更新：新版本1.0.6在300秒内未能连上云端，已回滚到版本1.0.5";
  EXPECT_EQ(watch.RollbackNote(), note);
  EXPECT_EQ(TUpgradeWatch(dir.Path(), "1.0.5").RollbackNote(), note);  // a second start still finds it
  watch.RollbackNoteDelivered();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + TUpgradeWatch::kRollbackFile));
  EXPECT_EQ(watch.RollbackNote(), "");
}

// The health record is written only while a rollback watch runs; it carries the start, the main loop's last
// answer and what the last network check found.
TEST(UpgradeWatch, KeepsTheHealthRecordOnlyWhileWatched) {
  test::TTempDir dir;
  TUpgradeWatch watch(dir.Path(), "1.0.6");
  const std::string health = dir.Path() + TUpgradeWatch::kHealthFile;
  watch.LoopAlive();
  EXPECT_FALSE(std::filesystem::exists(health));  // nobody watches: nothing written
  test::WriteFile(dir.Path() + TUpgradeWatch::kWatchedFile, "1.0.6\n");
  struct TCase {
    int Checked;  // 0: no check yet, 1: reachable, 2: unreachable
    const char* Network;
  };
  for (const TCase& c : {TCase{0, "unknown"}, TCase{2, "unreachable"}, TCase{1, "reachable"}}) {
    if (c.Checked) watch.NetworkChecked(c.Checked == 1);
    watch.LoopAlive();
    const std::string text = test::ReadFile(health);
    EXPECT_EQ(text.rfind("version=1.0.6\nstarted=", 0), 0u) << text;
    EXPECT_NE(text.find("\nalive="), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nnetwork=") + c.Network + "\n"), std::string::npos) << text;
  }
  std::filesystem::remove(dir.Path() + TUpgradeWatch::kWatchedFile);
  std::filesystem::remove(health);
  watch.LoopAlive();
  EXPECT_FALSE(std::filesystem::exists(health));
}

}  // namespace
}  // namespace zel
