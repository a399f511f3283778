// The printer library on Windows against the same library on Linux: the C client, built for both, runs the same
// table of export calls, once over libzelprintersdk.so and once over zelprintersdk.dll under Wine, each into a
// pseudo-terminal (on Wine, the prefix's COM5 mapped to it). What reaches the printer must be the same bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/uTtyPort.h"
#include "tests/support/uWaitUntil.h"
#include "uWinePrefix.h"
#include "tests/support/uBuildPaths.h"

using namespace zel::test;
namespace fs = std::filesystem;

namespace {

// Everything a pseudo-terminal receives, read on a thread of its own so that a writer never waits for room.
class TPrinterWire {
 public:
  TPrinterWire() {
    if (!FPort.CreatePseudo()) throw std::runtime_error("no pseudo-terminal");
    FReader = std::thread([this] {
      char buf[4096];
      for (;;) {
        int n = FPort.Read(buf, sizeof buf, 50);
        if (n > 0) {
          std::lock_guard lk(FLock);
          FBytes.append(buf, static_cast<size_t>(n));
        } else if (n < 0 || FDraining) {
          // Told to drain: what the finished writer left is read once no byte came for a while.
          if (n == 0) FDrained = true;
          if (n < 0 || FStop) return;
        }
      }
    });
  }
  ~TPrinterWire() {
    FStop = true;
    FDraining = true;
    FPort.Interrupt();
    FReader.join();
  }
  const std::string& Device() const { return FPort.PeerPath(); }
  // The bytes received since the last call; the writer has ended, so the line is drained first.
  std::string Take() {
    FDrained = false;
    FDraining = true;
    if (!WaitUntil([this] { return FDrained.load(); })) throw std::runtime_error("the line does not go quiet");
    FDraining = false;
    std::lock_guard lk(FLock);
    return std::exchange(FBytes, {});
  }

 private:
  zel::platform::TTtyPort FPort;
  std::thread FReader;
  std::mutex FLock;
  std::string FBytes;
  std::atomic<bool> FStop{false}, FDraining{false}, FDrained{false};
};

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

struct TScenario {
  std::string Args;      // the C client's scenario and its argument
  std::string CodePage;  // [Sdk] CodePage of the library's settings
};

}  // namespace

TEST(WinePrinterLibrary, SendsTheSameBytesAsOnLinux) {
  const TScenario scenarios[] = {
      {"receipt pic.png", "UTF-8"},
      {"label-print pic.png", "UTF-8"},
      {"texts", "GBK"},
      {"texts", "UTF-8"},
  };
  TPrinterWire wire;
  TWinePrefix wine;
  wine.MapPort(5, wire.Device());

  TTempDir linuxDir("zelprn-linux"), windowsDir("zelprn-wine");
  for (const char* f : {"printersdk_c_client.exe", "zelprintersdk.dll", "libwinpthread-1.dll"})
    fs::copy_file(fs::path(zel::test::BuiltFile("WINDOWS_BIN")) / f, windowsDir / f);
  for (const TTempDir* dir : {&linuxDir, &windowsDir}) {
    fs::create_directories(*dir / "ZELTempLog");
    fs::copy_file(fs::path(zel::test::SourceDir()) / "agent/shell/icons/ZelWinCloudService.png", *dir / "pic.png");
  }

  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.Args + " in " + s.CodePage);
    // Both printers on COM5: on Linux the settings map it to the pseudo-terminal, on Wine the prefix does.
    const std::string ini = "[Pos]\nModeName=COM5\n[Label]\nModeName=COM5\n[Sdk]\nCodePage=" + s.CodePage + "\n";
    linuxDir.Write("zelprintersdkconfig.ini", ini + "[Ports]\nCOM5=" + wire.Device() + "\n[Usb]\nSysfsRoot=" +
                                                  (linuxDir / "ZELTempLog").string() + "\n");
    windowsDir.Write("zelprintersdkconfig.ini", ini);

    std::vector<std::string> args;
    for (size_t from = 0, to; from < s.Args.size(); from = to + 1) {
      to = s.Args.find(' ', from);
      if (to == std::string::npos) to = s.Args.size();
      args.push_back(s.Args.substr(from, to - from));
    }

    zel::platform::TChildProcess linuxClient;
    zel::platform::TChildProcess::TOptions o;
    o.Cwd = linuxDir.Str();
    o.Output = zel::platform::TChildProcess::TStdio::Pipe;
    ASSERT_TRUE(linuxClient.Start(zel::test::BuiltFile("PRINTERSDK_C_CLIENT"), args, o));
    std::string linuxOut;
    ASSERT_TRUE(linuxClient.ReadOutput(linuxOut, std::chrono::seconds(60)));
    ASSERT_EQ(linuxClient.Wait(std::chrono::seconds(60)), 0) << linuxOut;
    const std::string linuxBytes = wire.Take();

    TWineRun windows = wine.Run(windowsDir.Str() + "/printersdk_c_client.exe", args, windowsDir.Str());
    ASSERT_TRUE(windows.Started);
    EXPECT_EQ(windows.ExitCode, 0) << windows.Output;
    const std::string windowsBytes = wire.Take();

    EXPECT_EQ(windows.Output, linuxOut);
    EXPECT_GT(linuxBytes.size(), 20u);
    EXPECT_EQ(Hex(windowsBytes), Hex(linuxBytes));
  }
}
