// Children on Windows: the argument vector as the child's runtime reads it back, exit codes, pipes both ways,
// the environment, bounded waits, kills, the statistics, the runs outside the caller (detached, and through the
// command interpreter, as installers are run), and the console runs through the interpreter's output file. The
// children are this program itself in a child's role.
#include "platform/uChildProcess.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/windows/uWinHelpers.h"

using namespace zel::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using S = TChildProcess::TStdio;

namespace {

std::string Self() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return win::Narrow(path);
}

fs::path TempFolder(const std::string& name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  fs::path p = fs::path(base) / win::Widen(name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The arguments as the system's parser splits a command line.
std::vector<std::string> SplitBySystem(const std::string& line) {
  int n = 0;
  // The parser takes the first word by its own rules (a program path); a placeholder keeps the table's words
  // under the general ones.
  wchar_t** words = CommandLineToArgvW(win::Widen("prog " + line).c_str(), &n);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(win::Narrow(words[i]));
  LocalFree(words);
  return out;
}

// Arguments that a command line must carry unchanged.
const std::vector<std::string> kHardArguments = {
    "plain", "two words", "", "quote\"inside", "trailing\\", "back\\\\slashes\\\\", "\\\"quoted\\\"", "a&b|c<d>e^f",
    "(paren)", "tab\there", "中文 路径", "end\\\\"};

}  // namespace

TEST(CommandLine, TheSystemsParserGetsEveryArgumentBack) {
  EXPECT_EQ(SplitBySystem(JoinCommandLine(kHardArguments)), kHardArguments);
  EXPECT_EQ(InterpreterParameters({"C:\\a b\\setup.exe", "/verysilent"}), "/c \"\"C:\\a b\\setup.exe\" /verysilent\"");
}

TEST(ChildProcess, TheChildReadsItsArgumentsUnchanged) {
  TChildProcess child;
  TChildProcess::TOptions o;
  o.Output = S::Pipe;
  std::vector<std::string> args = {"--child-args"};
  args.insert(args.end(), kHardArguments.begin(), kHardArguments.end());
  ASSERT_TRUE(child.Start(Self(), args, o));
  for (const auto& expected : kHardArguments) {
    auto line = child.ReadLine(10s);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "[" + expected + "]");
  }
  EXPECT_EQ(child.Wait(10s), 7);
  EXPECT_FALSE(child.Running());
  EXPECT_EQ(child.Wait(0ms), 7) << "later calls answer the same status";
}

TEST(ChildProcess, PipesEnvironmentAndFiles) {
  const fs::path dir = TempFolder("zel child files");
  {
    TChildProcess child;
    TChildProcess::TOptions o;
    o.Input = S::Pipe;
    o.Output = S::Pipe;
    ASSERT_TRUE(child.Start(Self(), {"--child-cat"}, o));
    ASSERT_TRUE(child.WriteInput("hello\r\nsecond line"));
    child.CloseInput();
    std::string out;
    ASSERT_TRUE(child.ReadOutput(out, 10s));
    EXPECT_EQ(out, "hello\r\nsecond line");
    EXPECT_EQ(child.Wait(10s), 0);
  }
  {
    TChildProcess child;
    TChildProcess::TOptions o;
    o.Output = S::Pipe;
    o.Env = {{"ZEL_TEST_VALUE", "值 1"}};
    o.Cwd = dir.string();
    ASSERT_TRUE(child.Start(Self(), {"--child-env", "ZEL_TEST_VALUE"}, o));
    EXPECT_EQ(child.ReadLine(10s), "值 1");
    EXPECT_EQ(child.ReadLine(10s), dir.string()) << "the child's folder";
    EXPECT_EQ(child.Wait(10s), 0);
  }
  {
    const fs::path log = dir / "out.txt";
    std::ofstream(log, std::ios::binary) << "kept\n";
    TChildProcess child;
    TChildProcess::TOptions o;
    o.Output = S::File;
    o.OutputFile = log.string();
    o.ErrorToOutput = true;
    ASSERT_TRUE(child.Start(Self(), {"--child-args", "x"}, o));
    EXPECT_EQ(child.Wait(10s), 7);
    EXPECT_EQ(ReadAll(log), "kept\n[x]\r\nerr\r\n") << "appended, standard error with it";
  }
  TChildProcess none;
  EXPECT_FALSE(none.Start("C:\\no\\such\\program.exe", {}));
}

TEST(ChildProcess, BoundedWaitsStopsAndKills) {
  TChildProcess child;
  TChildProcess::TOptions o;
  o.OwnProcessGroup = true;
  ASSERT_TRUE(child.Start(Self(), {"--child-block"}, o));
  EXPECT_FALSE(child.Wait(0ms).has_value());
  EXPECT_TRUE(child.Running());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(child.Wait(1h, stop.get_token()).has_value()) << "a stop ends the wait";
  auto stat = ReadProcStat(child.Pid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->ParentPid, static_cast<int>(GetCurrentProcessId()));
  EXPECT_GE(stat->Threads, 1);
  EXPECT_FALSE(ReadThreadStats(child.Pid()).empty());
  ASSERT_TRUE(child.Suspend());
  ASSERT_TRUE(child.Resume());
  EXPECT_TRUE(child.Kill().has_value());
  EXPECT_FALSE(child.Running());
  EXPECT_FALSE(child.Terminate()) << "no running child";
}

TEST(ChildProcess, SpawnAndWaitAnswersTheExitCode) {
  auto r = SpawnAndWait(Self(), {"--child-exit", "5"}, 10s);
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.Exited);
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_FALSE(SpawnAndWait("C:\\no\\such.exe", {}, 1s).Started);
}

TEST(OutsideService, AnInstallerRunsThroughTheInterpreterWithItsArguments) {
  // A program whose path has blanks and interpreter characters, as downloaded installers may have.
  const fs::path dir = TempFolder("zel install (1) & co");
  const fs::path installer = dir / "setup & go.exe";
  fs::copy_file(win::Widen(Self()), installer);
  const fs::path out = dir / "written.txt";
  auto r = RunOutsideService("zel-install-test", {installer.string(), "--child-write", out.string(), "a b", "/verysilent"},
                             30s);
  EXPECT_TRUE(r.Failure.empty()) << r.Failure;
  ASSERT_TRUE(r.Started);
  ASSERT_TRUE(r.Exited);
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_EQ(ReadAll(out), "a b|/verysilent");
  EXPECT_FALSE(RunTransientUnit("x", {Self()}, 1s).Started);
  EXPECT_FALSE(SystemdIsInit());
}

TEST(OutsideService, TheInstallersFileGoesAsAskedAndItsExitCodeStays) {
  struct TCase {
    const char* Name;
    const char* Exit;
    bool RemoveAlways;
    bool Removed;
  } cases[] = {
      {"installed, removed once installed", "0", false, true},
      {"failed, kept for another try", "4", false, false},
      {"failed, removed at any end", "4", true, true},
  };
  const fs::path dir = TempFolder("zel installer (2) & co");
  for (const auto& c : cases) {
    const fs::path installer = dir / "setup & go.exe";
    ASSERT_TRUE(CopyFileW(win::Widen(Self()).c_str(), installer.c_str(), FALSE)) << c.Name;
    auto r = RunInstallerOutsideService("zel-install-test", {installer.string(), "--child-exit", c.Exit},
                                        installer.string(), c.RemoveAlways, 30s);
    EXPECT_TRUE(r.Failure.empty()) << c.Name << ": " << r.Failure;
    ASSERT_TRUE(r.Exited) << c.Name;
    EXPECT_EQ(r.ExitCode, std::stoi(c.Exit)) << c.Name;
    EXPECT_EQ(!fs::exists(installer), c.Removed) << c.Name;
  }
  auto refused = RunInstallerOutsideService("x", {(dir / "a!b.exe").string()}, (dir / "a!b.exe").string(), true, 1s);
  EXPECT_FALSE(refused.Started);
  EXPECT_FALSE(refused.Failure.empty());
}

TEST(OutsideService, ADetachedChildRunsOnItsOwn) {
  const fs::path dir = TempFolder("zel detached");
  auto pid = StartDetached(Self(), {"--child-write", (dir / "d.txt").string(), "alone"});
  ASSERT_TRUE(pid.has_value());
  win::THandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*pid)));
  ASSERT_TRUE(process);
  ASSERT_EQ(WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0);
  EXPECT_EQ(ReadAll(dir / "d.txt"), "alone");
}

TEST(Console, ACommandsOutputComesThroughTheInterpretersFile) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Output;
    int ExitCode;
  };
  // Standard output alone, as the program wrote it (its text mode's CR LF); nothing written is an empty answer,
  // no failure; a byte-order mark names UTF-16.
  const TCase cases[] = {
      {{"--child-args", "one", "two words"}, "[one]\r\n[two words]\r\n", 7},
      {{"--child-exit", "0"}, "", 0},
      {{"--child-utf16"}, "中文\r\n", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {Self()};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    auto r = RunConsole(JoinCommandLine(argv), 30s);
    EXPECT_TRUE(r.Started) << c.Args[0];
    EXPECT_EQ(r.OutputPlace, "D:\\cmdmsg.txt");
    EXPECT_EQ(r.Output, c.Output) << c.Args[0];
    EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Args[0];
    EXPECT_FALSE(fs::exists("D:\\cmdmsg.txt")) << "the output file is removed after the run";
  }
}

// The child's roles, chosen by the first argument; otherwise the tests.
int main(int argc, char** argv) {
  if (argc >= 2) {
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> a;
    for (int i = 0; i < n; ++i) a.push_back(win::Narrow(w[i]));
    LocalFree(w);
    const std::string role = a[1];
    if (role == "--child-args") {
      for (size_t i = 2; i < a.size(); ++i) std::cout << "[" << a[i] << "]\n";
      std::cout.flush();
      std::cerr << "err\n";
      return 7;
    }
    if (role == "--child-cat") {
      std::cout << std::cin.rdbuf();
      return 0;
    }
    if (role == "--child-env") {
      const std::wstring name = win::Widen(a[2]);
      wchar_t value[512] = {};
      GetEnvironmentVariableW(name.c_str(), value, 512);
      wchar_t cwd[MAX_PATH] = {};
      GetCurrentDirectoryW(MAX_PATH, cwd);
      std::cout << win::Narrow(value) << "\n" << win::Narrow(cwd) << "\n";
      return 0;
    }
    if (role == "--child-block") {
      WaitForSingleObject(GetCurrentProcess(), INFINITE);  // until killed
      return 0;
    }
    if (role == "--child-exit") return std::stoi(a[2]);
    if (role == "--child-utf16") {
      // A byte-order mark and UTF-16 (little-endian), as written by a program that writes Unicode files.
      static const unsigned char bytes[] = {0xFF, 0xFE, 0x2D, 0x4E, 0x87, 0x65, '\r', 0, '\n', 0};
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, sizeof bytes, &written, nullptr);
      return 0;
    }
    if (role == "--child-write") {
      std::ofstream f(fs::path(win::Widen(a[2])), std::ios::binary);
      for (size_t i = 3; i < a.size(); ++i) f << (i > 3 ? "|" : "") << a[i];
      return a.size() > 4 ? 3 : 0;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
