// Installers on a systemd machine start as transient units through systemd-run, whose own failure (no system
// bus where dbus is missing) ends it with 1 like an installer that failed. The test runs itself again inside a
// mount namespace of its own whose /run is a fresh tmpfs holding /run/systemd/system, the mark of a
// machine run by systemd, with a stand-in systemd-run on PATH; the tmpfs goes again when the test ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "agent/commands/uOrderExecute.h"
#include "platform/uChildProcess.h"
#include "platform/uMainLoop.h"
#include "platform/uOsProcess.h"
#include "tests/integration/commands/uRecordingCloud.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uDebianPackage.h"

using namespace zel;
using namespace zel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(InstallerUnderSystemd, AnInstallerSystemdRunCannotStartIsToldApartFromOneThatFailed) {
  if (!std::getenv("ZEL_SYSTEMD_MARKED")) {
    const std::string self = platform::ExecutableFolder() + platform::ExecutableName();
    auto r = platform::SpawnAndWait(
        "unshare", {"--mount", "--propagation", "unchanged", "sh", "-c",
                    // Only a private copy of the machine's mounts, or a chroot's own /run, is ever covered.
                    "{ mount --make-rprivate / 2>/dev/null || "
                    "[ \"$(stat -c %d:%i /)\" != \"$(stat -c %d:%i /proc/1/root/.)\" ]; } && "
                    "mount -t tmpfs zelrun /run || exit 1; "
                    "mkdir -p /run/systemd/system && ZEL_SYSTEMD_MARKED=1 \"$1\" --gtest_filter=InstallerUnderSystemd.*; "
                    "rc=$?; umount /run; exit $rc",
                    "sh", self},
        120s);
    ASSERT_TRUE(r.Started);
    ASSERT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0) << "the run inside the namespace failed (its output is above)";
    return;
  }
  ASSERT_TRUE(platform::SystemdIsInit());
  struct TCase {
    std::string Tool;  // the stand-in systemd-run's body: the unit's output goes to the journal, not here
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"echo 'Failed to connect to bus: No such file or directory' >&2; exit 1",
       "apt-get cannot be started: Failed to connect to bus: No such file or directory"},
      {"exit 1", "apt-get ended with exit code 1"},
  };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const auto& c : cases) {
    TTempDir dir("zel-unit");
    WriteFile(dir.Path() + "bin/systemd-run", "#!/bin/sh\n" + c.Tool + "\n");
    fs::permissions(dir.Path() + "bin/systemd-run", fs::perms::owner_all);
    WriteFile(dir.Path() + "agent_9.9.9.deb", MinimalDebianPackage());
    setenv("PATH", (dir.Path() + "bin:" + path).c_str(), 1);
    TRecordingCloud cloud;
    TNoApps apps;
    platform::TMainLoop loop;
    TOrdExutClass exec{TOrdExutPorts{cloud, apps, loop, nullptr, nullptr}};
    exec.Settings.PackageCommand = {"apt-get", "install", "-y"};
    std::string error;
    try {
      exec.RunCmdLine(dir.Path() + "agent_9.9.9.deb", {"/verysilent"});
    } catch (const std::exception& e) {
      error = e.what();
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(error, c.Error) << c.Tool;
  }
}
