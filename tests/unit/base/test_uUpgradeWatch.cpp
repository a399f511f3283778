// The agent's side of the rollback watch: the heartbeat state file, written once per run, and the rollback
// report, read once.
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

TEST(UpgradeWatch, ReadsTheRollbackReportOnce) {
  test::TTempDir dir;
  TUpgradeWatch watch(dir.Path(), "1.0.5");
  EXPECT_EQ(watch.TakeRollbackNote(), "");
  test::WriteFile(dir.Path() + TUpgradeWatch::kRollbackFile, "from=1.0.6\nto=1.0.5\nseconds=300\nunix=1797333536\n");
  EXPECT_EQ(watch.TakeRollbackNote(), "终端服务更新：新版本1.0.6在300秒内未能连上云端，已回滚到版本1.0.5");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + TUpgradeWatch::kRollbackFile));
  EXPECT_EQ(watch.TakeRollbackNote(), "");
}

}  // namespace
}  // namespace zel
