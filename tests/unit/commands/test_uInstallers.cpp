// Installers: which command a downloaded file goes through (decided by its bytes, not by its name), and when
// its file goes (only once its installing process has ended).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CommandFakes.h"
#include "agent/commands/uOrderExecute.h"
#include "agent/commands/uPackageFile.h"
#include "platform/uMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uOpenGate.h"
#include "tests/support/uWaitUntil.h"

using namespace zel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An `ar` archive whose first member is named `member` (the name field as written, padded to 16).
std::string ArArchive(const std::string& member) {
  std::string name = member;
  name.resize(16, ' ');
  return "!<arch>\n" + name + "0           0     0     100644  4         `\n2.0\n";
}

const std::string& kRecorder = zel::test::kArgsRecorder;

class Installers : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::test::WriteFile(Dir.Path() + "pkg", kRecorder);
    fs::permissions(Dir.Path() + "pkg", fs::perms::owner_all);
    Exec.Settings.PackageCommand = {Dir.Path() + "pkg", "install"};
  }
  std::string Args(const std::string& file) { return zel::test::ReadFile(file + ".args"); }

  zel::test::TTempDir Dir;
  zel::test::TFakeCloud Cloud;
  zel::test::TFakeApps Apps;
  platform::TMainLoop Loop;
  TOrdExutClass Exec{{Cloud, Apps, Loop, nullptr, nullptr}};
};

TEST_F(Installers, ADebianPackageIsKnownByItsContentWhateverItsName) {
  struct TCase {
    std::string Name;
    std::string Bytes;
    bool Package;
  };
  const std::string script = kRecorder;
  const std::vector<TCase> cases = {
      // A signed address keeps its query in the local name.
      {"agent_1.0.6.deb?e=1700000000&token=abc", ArArchive("debian-binary"), true},
      {"agent", ArArchive("debian-binary/"), true},  // as GNU ar names it
      {"setup.deb", script, false},                  // a program, whatever its name says
      {"lib.deb", ArArchive("control.tar.xz"), false},  // an archive, but no package
      {"short.deb", "!<arch>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.Path() + c.Name;
    zel::test::WriteFile(file, c.Bytes);
    EXPECT_EQ(IsDebianPackage(file), c.Package);
    fs::remove(Dir.Path() + "pkg.args");
    try {
      Exec.RunCmdLine(file, {"/S"});
    } catch (const std::exception&) {
      // An archive run as a program fails; which command it went to is what counts here.
    }
    if (c.Package) {
      EXPECT_EQ(Args(Dir.Path() + "pkg"), Dir.Path() + "pkg\ninstall\n" + file + "\n");
    } else {
      EXPECT_FALSE(fs::exists(Dir.Path() + "pkg.args"));
    }
    if (c.Bytes == script) {
      EXPECT_EQ(Args(file), file + "\n/S\n");
    }
  }
  EXPECT_FALSE(IsDebianPackage(Dir.Path() + "missing.deb"));
}

TEST_F(Installers, ARealPackageBuiltByDpkgDebIsRecognised) {
  if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0) GTEST_SKIP() << "dpkg-deb missing";
  const std::string root = Dir.Path() + "root/";
  zel::test::WriteFile(root + "DEBIAN/control",
                       "Package: zel-test\nVersion: 1.0\nArchitecture: all\nMaintainer: t <t@t>\nDescription: t\n");
  const std::string deb = Dir.Path() + "zel-test.deb?token=1";
  ASSERT_EQ(std::system(("dpkg-deb --root-owner-group -b '" + root + "' '" + deb + "' >/dev/null").c_str()), 0);
  EXPECT_TRUE(IsDebianPackage(deb));
}

// An installer that ends within the wait: its file goes after any end, or, for a package kept for another try,
// only after a successful install.
TEST_F(Installers, WhatAnEndedInstallerLeaves) {
  struct TCase {
    const char* Name;
    TOrdExutClass::TInstallerFile After;
    int ExitCode;
    bool Removed;
  };
  const std::vector<TCase> cases = {
      {"ended", TOrdExutClass::TInstallerFile::RemoveWhenEnded, 0, true},
      {"ended, failed", TOrdExutClass::TInstallerFile::RemoveWhenEnded, 3, true},
      {"installed", TOrdExutClass::TInstallerFile::RemoveWhenInstalled, 0, true},
      {"installed, failed", TOrdExutClass::TInstallerFile::RemoveWhenInstalled, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.Path() + "setup.run";
    zel::test::WriteFile(file, "#!/bin/sh\nexit " + std::to_string(c.ExitCode) + "\n");
    if (c.ExitCode == 0) {
      EXPECT_TRUE(Exec.RunCmdLine(file, {}, c.After));
    } else {
      EXPECT_THROW(Exec.RunCmdLine(file, {}, c.After), std::runtime_error);
    }
    EXPECT_EQ(fs::exists(file), !c.Removed);
    fs::remove(file);
  }
}

// The installer outlives the wait: its file stays while it installs, and goes once it has ended, with nobody
// from the agent waiting any more.
TEST_F(Installers, TheFileOfALongInstallGoesOnlyOnceItHasEnded) {
  Exec.Settings.InstallerWait = 1ms;
  const std::string file = Dir.Path() + "setup.run";
  const std::string gate = Dir.Path() + "gate";
  ASSERT_EQ(std::system(("mkfifo '" + gate + "'").c_str()), 0);
  // Blocks until the test opens the gate.
  zel::test::WriteFile(file, "#!/bin/sh\nread x < '" + gate + "'\n");
  bool ended = true;
  ASSERT_NO_THROW(ended = Exec.RunCmdLine(file, {}));
  EXPECT_FALSE(ended);
  EXPECT_TRUE(fs::exists(file));
  test::TOpenGate open(gate);
  EXPECT_TRUE(zel::test::WaitUntil([&] { return !fs::exists(file); }));
}

}  // namespace
