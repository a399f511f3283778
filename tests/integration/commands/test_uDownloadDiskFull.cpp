// A full disk during a download: the test runs itself again inside a private mount namespace whose
// distribution folder is a 256 KiB tmpfs, so ENOSPC comes from the real kernel.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"
#include "platform/uMainLoop.h"
#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "tests/integration/cloud_api/uDevCloudPeer.h"
#include "tests/integration/commands/uRecordingCloud.h"

using namespace zel;
using namespace zel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void Distribute(TOrdExutClass& exec, const std::string& sign, const std::string& urls) {
  TOrderMeg cmd;
  cmd.OrderName = "filesDistribute";
  cmd.MsgSign = sign;
  cmd.StrValue = urls;
  exec.DistributeFiles(cmd);
}

}  // namespace

TEST(DownloadFileDiskFull, FailsWithItsMessageLeavesNoPartialFileAndTheNextDownloadWorks) {
  const char* inside = std::getenv("ZEL_TMPFS_DIR");
  if (!inside) {
    TTempDir dir("zel-full");
    const std::string self = platform::ExecutableFolder() + platform::ExecutableName();
    auto r = platform::SpawnAndWait(
        // unshare's own "private" fails where "/" is no mount point (a chroot); there the mount may reach the
        // mounts this one was copied from, so the shell takes it away again before it ends.
        "unshare", {"--mount", "--propagation", "unchanged", "sh", "-c",
                    "{ mount --make-rprivate / 2>/dev/null || :; } && mount -t tmpfs -o size=256k zeltmpfs \"$1\" || "
                    "exit 1; ZEL_TMPFS_DIR=\"$1\" \"$2\" --gtest_filter=DownloadFileDiskFull.*; rc=$?; umount \"$1\"; "
                    "exit $rc",
                    "sh", dir.Path(), self},
        170s);
    ASSERT_TRUE(r.Started);
    ASSERT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0) << "the run inside the mount namespace failed (its output is above)";
    return;
  }
  TLogCapture log;
  TDevCloudPeer cloud;
  TRecordingCloud replies;
  TNoApps apps;
  platform::TMainLoop loop;
  TOrdExutClass exec{TOrdExutPorts{replies, apps, loop, nullptr, nullptr}};
  exec.Settings.CaFile = cloud.CaFile();
  exec.Settings.RetryPauseUnit = 20ms;
  DownLoadFilesPath = std::string(inside);
  httplib::Client c("127.0.0.1", cloud.ControlPort());
  c.Post("/control/files/big.bin/pattern", "{\"size\":1048576}", "application/json");
  c.Post("/control/files/small.bin/pattern", "{\"size\":10000}", "application/json");

  const std::string big = cloud.BaseUrl() + "/files/big.bin";
  Distribute(exec, "full", big);
  EXPECT_EQ(replies.Last().Status, 1);
  EXPECT_EQ(replies.Last().Message, "云端文件下载：文件下载执行完成！但以下链接下载失败->" + big + ";");
  EXPECT_TRUE(log.HasMessageStarting("OrdExut-> HTTP文件下载：文件下载异常-文件: " + DownLoadFilesPath + "big.bin-异常："))
      << log.Text();
  EXPECT_NE(log.Text().find("No space left on device"), std::string::npos) << log.Text();
  EXPECT_EQ(log.CountStarting("OrdExut-> HTTP文件下载：第 "), 1u);  // retrying cannot make room
  EXPECT_TRUE(fs::is_empty(DownLoadFilesPath));

  Distribute(exec, "after", cloud.BaseUrl() + "/files/small.bin");
  EXPECT_EQ(replies.Last().Message, "云端文件下载：文件下载执行完成！");
  EXPECT_EQ(fs::file_size(DownLoadFilesPath + "small.bin"), 10000u);
}
