// A small disk under a download: each test runs itself again inside a private mount namespace whose
// distribution folder is a 256 KiB tmpfs, so ENOSPC and the free space come from the real kernel.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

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

// Runs the current test again inside a private mount namespace with a 256 KiB tmpfs as its folder. Empty when
// this is that run (the folder is returned through `folder`); else the test's outcome is the inner run's.
bool RunOnSmallDisk(std::string& folder) {
  if (const char* inside = std::getenv("ZEL_TMPFS_DIR")) {
    folder = inside;
    return true;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  TTempDir dir("zel-full");
  const std::string self = platform::ExecutableFolder() + platform::ExecutableName();
  auto r = platform::SpawnAndWait(
      // unshare's own "private" fails where "/" is no mount point (a chroot); there the mount may reach the
      // mounts this one was copied from, so the shell takes it away again before it ends.
      "unshare", {"--mount", "--propagation", "unchanged", "sh", "-c",
                  "{ mount --make-rprivate / 2>/dev/null || :; } && mount -t tmpfs -o size=256k zeltmpfs \"$1\" || "
                  "exit 1; ZEL_TMPFS_DIR=\"$1\" \"$2\" --gtest_filter=\"$3\"; rc=$?; umount \"$1\"; exit $rc",
                  "sh", dir.Path(), self, std::string(info->test_suite_name()) + "." + info->name()},
      170s);
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.Exited);
  EXPECT_EQ(r.ExitCode, 0) << "the run inside the mount namespace failed (its output is above)";
  return false;
}

// An executor against the development cloud, downloading into `folder`; its log and replies are recorded.
struct TSmallDiskExecutor {
  explicit TSmallDiskExecutor(const std::string& folder)
      : Exec{TOrdExutPorts{Replies, Apps, Loop, nullptr, nullptr}}, Control("127.0.0.1", Cloud.ControlPort()) {
    Exec.Settings.CaFile = Cloud.CaFile();
    Exec.Settings.RetryPauseUnit = 20ms;
    DownLoadFilesPath = folder;
  }
  TLogCapture Log;
  TDevCloudPeer Cloud;
  TRecordingCloud Replies;
  TNoApps Apps;
  platform::TMainLoop Loop;
  TOrdExutClass Exec;
  httplib::Client Control;
};

// Each test has its executor only in the run inside the mount namespace; in the outer run `Disk` stays empty,
// the test returns at once and its outcome is the inner run's.
class DownloadFileDiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder;
    if (RunOnSmallDisk(folder)) Disk.emplace(folder);
  }
  std::optional<TSmallDiskExecutor> Disk;
};

}  // namespace

TEST_F(DownloadFileDiskFull, FailsWithItsMessageLeavesNoPartialFileAndTheNextDownloadWorks) {
  if (!Disk) return;
  auto& [log, cloud, replies, apps, loop, exec, c] = *Disk;
  exec.Settings.DriveReserveBytes = 0;
  c.Post("/control/files/big.bin/pattern", "{\"size\":1048576}", "application/json");
  // Sent without its length, so that only the disk can stop it.
  c.Put("/control/files/big.bin/fault", "{\"no_length\":true}", "application/json");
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

// A file whose announced size would leave less than the reserve free is refused before its first byte, with the
// download's failure message and a log line naming the sizes; one that fits beside the reserve is fetched.
TEST_F(DownloadFileDiskFull, AFileThatWouldEatIntoTheReserveIsRefusedBeforeItsFirstByte) {
  if (!Disk) return;
  auto& [log, cloud, replies, apps, loop, exec, c] = *Disk;
  struct TCase {
    std::string Name;
    size_t Size;
    uint64_t Reserve;
    bool Refused;
  } cases[] = {
      {"default-reserve.bin", 10000, TOrdExutSettings{}.DriveReserveBytes, true},  // 200 MiB on a 256 KiB disk
      {"over.bin", 200000, 100 << 10, true},                                         // 156 KiB usable
      {"under.bin", 100000, 100 << 10, false},
  };
  for (const auto& c2 : cases) {
    c.Post("/control/files/" + c2.Name + "/pattern", "{\"size\":" + std::to_string(c2.Size) + "}", "application/json");
    exec.Settings.DriveReserveBytes = c2.Reserve;
    const std::string url = cloud.BaseUrl() + "/files/" + c2.Name;
    Distribute(exec, c2.Name, url);
    EXPECT_EQ(replies.Last().Message, c2.Refused ? "云端文件下载：文件下载执行完成！但以下链接下载失败->" + url + ";"
                                                 : "云端文件下载：文件下载执行完成！")
        << c2.Name;
    const std::string line = "OrdExut-> HTTP文件下载：磁盘空间不足，拒绝下载-文件: " + DownLoadFilesPath + c2.Name +
                             "，下载大小: " + TOrdExutClass::FormatFileSize(static_cast<int64_t>(c2.Size)) +
                             "，可用空间: ";
    EXPECT_EQ(log.HasMessageStarting(line), c2.Refused) << c2.Name << log.Text();
    if (c2.Refused) {
      EXPECT_NE(log.Text().find("，保留空间: " + TOrdExutClass::FormatFileSize(static_cast<int64_t>(c2.Reserve))),
                std::string::npos)
          << c2.Name;
      EXPECT_FALSE(fs::exists(DownLoadFilesPath + c2.Name)) << c2.Name;
      EXPECT_FALSE(fs::exists(DownLoadFilesPath + c2.Name + ".part")) << c2.Name;
    } else {
      EXPECT_EQ(fs::file_size(DownLoadFilesPath + c2.Name), c2.Size) << c2.Name;
    }
  }
  EXPECT_EQ(log.CountStarting("OrdExut-> HTTP文件下载：第 "), 3u);  // a refusal is not retried
  EXPECT_EQ(log.Text().find("No space left on device"), std::string::npos);
}
