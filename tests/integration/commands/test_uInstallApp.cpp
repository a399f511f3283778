// installApp against the development cloud: an installer that is still installing when the command replies
// keeps its file until it has ended; then the file goes, with nobody from the agent waiting any more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"
#include "platform/uMainLoop.h"
#include "tests/integration/cloud_api/uDevCloudPeer.h"
#include "tests/integration/commands/uRecordingCloud.h"
#include "tests/support/uOpenGate.h"
#include "tests/support/uLogCapture.h"
#include "tests/support/uMd5Hex.h"
#include "tests/support/uWaitUntil.h"

using namespace zel;
using namespace zel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(InstallApp, ALongInstallKeepsItsFileUntilItHasEnded) {
  TLogCapture log;
  TDevCloudPeer cloud;
  TTempDir dir{"zel-install"};
  TRecordingCloud replies;
  TNoApps apps;
  platform::TMainLoop loop;
  TOrdExutClass exec{TOrdExutPorts{replies, apps, loop, nullptr, nullptr}};
  exec.Settings.CaFile = cloud.CaFile();
  exec.Settings.InstallerWait = 1ms;  // the reply does not wait for this installer
  AppPackagesPath = dir.Path() + "packages/";

  // The installer blocks until the test opens its gate.
  const std::string gate = dir.Path() + "gate";
  ASSERT_EQ(std::system(("mkfifo '" + gate + "'").c_str()), 0);
  const std::string installer = "#!/bin/sh\nread x < '" + gate + "'\n";
  httplib::Client control("127.0.0.1", cloud.ControlPort());
  auto put = control.Put("/control/files/setup.run", installer, "application/octet-stream");
  ASSERT_TRUE(put && put->status == 200);

  TOrderMeg m;
  m.OrderName = "installApp";
  m.MsgSign = "ia-long";
  m.InstallerInfo.filesUrl = cloud.BaseUrl() + "/files/setup.run";
  m.InstallerInfo.md5 = Md5Hex(installer);
  exec.OrderExecute(m);
  ASSERT_EQ(replies.Replies.size(), 1u);
  EXPECT_EQ(replies.Last().Status, 1);
  EXPECT_EQ(replies.Last().Message, "云端应用安装：应用安装包静默安装完毕");
  const std::string file = AppPackagesPath + "setup.run";
  EXPECT_TRUE(fs::exists(file));  // still installing
  EXPECT_TRUE(WaitUntil([&] {
    auto lines = log.Messages();
    return std::find(lines.begin(), lines.end(), "OrdExut-> 云端应用安装：安装程序仍在运行，安装结束后删除安装包") != lines.end();
  }));
  TOpenGate open(gate);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); }));
}

}  // namespace
