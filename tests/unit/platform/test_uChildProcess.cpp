// Child processes: exit statuses, bounded waits, pipes, the argument vector as the child sees it, the kernel's
// statistics, suspension, and a detached start that outlives its caller's process group.
#include "platform/uChildProcess.h"
#include "platform/linux/uProcFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/uOsProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uWaitUntil.h"

using namespace zel;
using namespace zel::platform;
using namespace std::chrono_literals;
using S = TChildProcess::TStdio;

using zel::test::ReadFile;

TEST(ChildProcess, DecodesWaitStatuses) {
  // Raw statuses as the kernel encodes them: exit code in the second byte, signal in the low seven bits,
  // 0x80 for a core, 0x7f for a stop and 0xffff for a continue.
  struct {
    int Raw;
    std::optional<TExitStatus> Expected;
    int Code;
  } cases[] = {
      {0x0000, TExitStatus{false, 0, false}, 0},      {0x0300, TExitStatus{false, 3, false}, 3},
      {0xff00, TExitStatus{false, 255, false}, 255},  {0x000f, TExitStatus{true, 15, false}, 143},
      {0x0009, TExitStatus{true, 9, false}, 137},     {0x0086, TExitStatus{true, 6, true}, 134},
      {0x137f, std::nullopt, 0},                      {0xffff, std::nullopt, 0},
  };
  for (auto& c : cases) {
    auto st = DecodeWaitStatus(c.Raw);
    EXPECT_EQ(st, c.Expected) << std::hex << c.Raw;
    if (st) {
      EXPECT_EQ(st->Code(), c.Code) << std::hex << c.Raw;
    }
  }
}

TEST(ChildProcess, ReportsHowARealChildEnded) {
  struct {
    const char* Script;
    int Code;
    bool Signalled;
  } cases[] = {{"exit 0", 0, false}, {"exit 3", 3, false}, {"exit 255", 255, false},
               {"kill -TERM $$", 143, true}, {"kill -KILL $$", 137, true}};
  for (auto& c : cases) {
    TChildProcess p;
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", c.Script}));
    auto st = p.WaitStatus(60s);
    ASSERT_TRUE(st) << c.Script;
    EXPECT_EQ(st->Code(), c.Code) << c.Script;
    EXPECT_EQ(st->Signalled, c.Signalled) << c.Script;
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.Wait(0ms), c.Code) << "a reaped child keeps its status";
  }
}

TEST(ChildProcess, AProgramThatDoesNotExistDoesNotStart) {
  TChildProcess p;
  EXPECT_FALSE(p.Start("/no/such/program", {}));
  EXPECT_FALSE(p.Start("no-such-program-on-path-xyz", {}));
  EXPECT_FALSE(p.Running());
  EXPECT_EQ(p.Wait(0ms), std::nullopt);
}

TEST(ChildProcess, WaitEndsAtItsTimeOutWhileTheChildRuns) {
  TChildProcess p;
  TChildProcess::TOptions o;
  o.Input = S::Pipe;
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "read line; exit 7"}, o));
  EXPECT_EQ(p.Wait(50ms), std::nullopt);
  EXPECT_TRUE(p.Running());
  // The end wakes the wait: it does not run out its (long) limit.
  p.CloseInput();
  EXPECT_EQ(p.Wait(std::chrono::hours(1)), 7);
}

TEST(ChildProcess, WaitEndsOnAStopRequest) {
  TChildProcess p;
  ASSERT_TRUE(p.Start("sleep", {"300"}));
  std::stop_source stop;
  std::thread requester([&] { stop.request_stop(); });
  EXPECT_EQ(p.Wait(std::chrono::hours(1), stop.get_token()), std::nullopt);
  requester.join();
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(p.Stop(), 143);
}

TEST(ChildProcess, PipesCarryInputOutputAndErrorApart) {
  TChildProcess p;
  TChildProcess::TOptions o;
  o.Input = o.Output = o.Error = S::Pipe;
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "while read l; do echo \"out $l\"; echo \"err $l\" >&2; done; printf tail"}, o));
  ASSERT_TRUE(p.WriteInput("one\ntwo\n"));
  EXPECT_EQ(p.ReadLine(60s), "out one");
  EXPECT_EQ(p.ReadLine(60s), "out two");
  EXPECT_EQ(p.ReadErrorLine(60s), "err one");
  EXPECT_EQ(p.ReadErrorLine(60s), "err two");
  p.CloseInput();
  EXPECT_EQ(p.ReadLine(60s), "tail") << "the last line needs no line end";
  EXPECT_EQ(p.ReadLine(60s), std::nullopt) << "end of output";
  EXPECT_EQ(p.Wait(60s), 0);
}

TEST(ChildProcess, ErrorJoinsOutputAndFilesAreAppended) {
  zel::test::TTempDir dir;
  const std::string file = dir.Path() + "out.txt";
  zel::test::WriteFile(file, "before\n");
  TChildProcess::TOptions o;
  o.Output = S::File;
  o.OutputFile = file;
  o.ErrorToOutput = true;
  TChildProcess p;
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "echo out; echo err >&2"}, o));
  EXPECT_EQ(p.Wait(60s), 0);
  EXPECT_EQ(ReadFile(file), "before\nout\nerr\n");

  TChildProcess piped;
  o.Output = S::Pipe;
  ASSERT_TRUE(piped.Start("/bin/sh", {"-c", "echo out; echo err >&2"}, o));
  std::string all;
  EXPECT_TRUE(piped.ReadOutput(all, 60s));
  EXPECT_EQ(all, "out\nerr\n");
  EXPECT_EQ(piped.Wait(60s), 0);
}

TEST(ChildProcess, ArgumentsReachTheChildByteForByte) {
  const std::vector<std::string> args = {"-c",     "read x; exit 0",       "name",        "with space",
                                         "\"dq\"", "'sq'",            "$HOME;`id`",  "",
                                         "a\\b",   "line\nbreak\ttab", "* ? [x]",     "\xe4\xb8\xad\xe6\x96\x87"};
  TChildProcess p;
  TChildProcess::TOptions o;
  o.Input = S::Pipe;
  ASSERT_TRUE(p.Start("/bin/sh", args, o));
  // The kernel's copy of the argument vector, NUL-separated.
  std::string expected = "/bin/sh";
  expected += '\0';
  for (auto& a : args) {
    expected += a;
    expected += '\0';
  }
  // The parent may run on before the kernel has copied the arguments into the new image.
  const std::string cmdline = "/proc/" + std::to_string(p.Pid()) + "/cmdline";
  ASSERT_TRUE(zel::test::WaitUntil([&] { return !ReadFile(cmdline).empty(); }));
  EXPECT_EQ(ReadFile(cmdline), expected);
  p.CloseInput();
  EXPECT_EQ(p.Wait(60s), 0);
}

TEST(ChildProcess, FolderAndEnvironmentAreTheChildsOwn) {
  zel::test::TTempDir dir;
  TChildProcess::TOptions o;
  o.Cwd = dir.Path();
  o.Env = {{"ZEL_CHILD_VALUE", "a b=c"}, {"HOME", "/elsewhere"}};
  o.Output = S::Pipe;
  TChildProcess p;
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "pwd; echo \"$ZEL_CHILD_VALUE\"; echo \"$HOME\"; echo \"${PATH:+path}\""}, o));
  std::string all;
  ASSERT_TRUE(p.ReadOutput(all, 60s));
  EXPECT_EQ(all, dir.Path().substr(0, dir.Path().size() - 1) + "\na b=c\n/elsewhere\npath\n");
  EXPECT_EQ(p.Wait(60s), 0);
}

TEST(ChildProcess, ParsesStatLines) {
  const std::string tail = " 1 2 3 4 5 6 7 8 9 10 250 150 0 0 20 0 3 0 100 123456 42 18446744073709551615";
  struct {
    std::string Line;
    std::optional<std::string> Name;
    char State;
  } cases[] = {
      {"1234 (sleep) S" + tail, "sleep", 'S'},
      {"1234 (a b) c) T" + tail, "a b) c", 'T'},
      {"1234 () Z" + tail, "", 'Z'},
      {"1234 (sleep) S 1 2", std::nullopt, 0},
      {"x (sleep) S" + tail, std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (auto& c : cases) {
    auto s = ParseProcStat(c.Line, 100, 4096);
    ASSERT_EQ(s.has_value(), c.Name.has_value()) << c.Line;
    if (!s) continue;
    EXPECT_EQ(s->Pid, 1234);
    EXPECT_EQ(s->Name, *c.Name);
    EXPECT_EQ(s->State, c.State);
    EXPECT_EQ(s->ParentPid, 1);
    EXPECT_EQ(s->ProcessGroup, 2);
    EXPECT_EQ(s->Session, 3);
    EXPECT_DOUBLE_EQ(s->CpuSeconds, 4.0);
    EXPECT_EQ(s->Threads, 3);
    EXPECT_EQ(s->RssBytes, 42u * 4096u);
  }
}

TEST(ChildProcess, StatisticsAndSuspensionOfALiveChild) {
  TChildProcess p;
  TChildProcess::TOptions o;
  o.OwnProcessGroup = true;
  ASSERT_TRUE(p.Start("sleep", {"300"}, o));
  // The kernel names the new image a moment after the parent runs on.
  std::optional<TProcStat> st;
  ASSERT_TRUE(zel::test::WaitUntil([&] { return (st = ReadProcStat(p.Pid())) && st->Name == "sleep"; }));
  EXPECT_EQ(st->ParentPid, CurrentProcessId());
  EXPECT_EQ(st->ProcessGroup, p.Pid());
  EXPECT_EQ(st->Threads, 1);

  ASSERT_TRUE(p.Suspend());
  auto threads = ReadThreadStats(p.Pid());
  ASSERT_FALSE(threads.empty());
  for (auto& t : threads) EXPECT_EQ(t.State, 'T');
  ASSERT_TRUE(p.Resume());
  EXPECT_TRUE(zel::test::WaitUntil([&] { return ReadProcStat(p.Pid())->State != 'T'; }));
  EXPECT_EQ(p.Stop(), 143);
  EXPECT_FALSE(ReadProcStat(p.Pid())) << "reaped: gone from /proc";
}

TEST(ChildProcess, KillReachesTheWholeGroupOfAnOwnGroupChild) {
  zel::test::TTempDir dir;
  TChildProcess p;
  TChildProcess::TOptions o;
  o.OwnProcessGroup = true;
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "sleep 300 & echo $! > '" + dir.Path() + "pid'; wait"}, o));
  ASSERT_TRUE(zel::test::WaitUntil([&] { return ReadFile(dir.Path() + "pid").find('\n') != std::string::npos; }));
  const int grandchild = std::stoi(ReadFile(dir.Path() + "pid"));
  EXPECT_EQ(p.Kill(), 137);
  // The grandchild is no child of ours: once killed it is reaped by init, or stays a zombie for a moment.
  EXPECT_TRUE(zel::test::WaitUntil([&] {
    auto s = ReadProcStat(grandchild);
    return !s || s->State == 'Z';
  }));
}

TEST(ChildProcess, RunConsoleCapturesAndEndsWhatOverstays) {
  auto r = RunConsole("echo out; echo err >&2; exit 4", 60s);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_EQ(r.Output, "out\nerr\n");

  auto slow = RunConsole("echo begun; sleep 300", 200ms);
  EXPECT_TRUE(slow.Started);
  EXPECT_EQ(slow.ExitCode, 137);
  EXPECT_EQ(slow.Output, "begun\n");
}

TEST(ChildProcess, SpawnAndWaitLeavesAnOverstayingProgramRunning) {
  zel::test::TTempDir dir;
  auto r = SpawnAndWait("/bin/sh", {"-c", "echo $$ > '" + dir.Path() + "pid'; exec sleep 300"}, 0ms);
  ASSERT_TRUE(r.Started);
  EXPECT_FALSE(r.Exited);
  ASSERT_TRUE(zel::test::WaitUntil([&] { return ReadFile(dir.Path() + "pid").find('\n') != std::string::npos; }));
  const int pid = std::stoi(ReadFile(dir.Path() + "pid"));
  EXPECT_TRUE(ReadProcStat(pid));
  EXPECT_TRUE(TerminateProcess(pid));
  EXPECT_TRUE(SpawnAndWait("/bin/sh", {"-c", "exit 2"}, 60s).Exited);
  EXPECT_EQ(SpawnAndWait("/bin/sh", {"-c", "exit 2"}, 60s).ExitCode, 2);
  EXPECT_FALSE(SpawnAndWait("/no/such/program", {}, 60s).Started);
}

// A transient unit through a stand-in systemd-run on PATH: like the real one, it keeps the unit's output to
// itself (the journal's) and ends with the program's exit code, or says why it could not start the unit and
// ends with 1. Only its own words make the second case tell from a program that ended with 1.
TEST(ChildProcess, ATransientUnitsFailureToStartIsToldFromItsProgramsExitCode) {
  struct TCase {
    std::string Tool;  // the stand-in's body after recording its arguments
    int ExitCode;
    std::string Failure;
  };
  const std::vector<TCase> cases = {
      {"echo 'Failed to connect to bus: No such file or directory' >&2; exit 1", 1,
       "Failed to connect to bus: No such file or directory"},
      {"printf 'Job for x.service failed.\\nSee \"systemctl status x.service\".\\n' >&2; exit 1", 1,
       "Job for x.service failed.; See \"systemctl status x.service\"."},
      {"shift 6; \"$@\" > /dev/null 2>&1", 1, ""},
      {"shift 6; \"$@\" > /dev/null 2>&1", 0, ""},
  };
  const char* oldPath = std::getenv("PATH");
  const std::string path = oldPath ? oldPath : "";
  for (const auto& c : cases) {
    zel::test::TTempDir dir;
    zel::test::WriteFile(dir.Path() + "systemd-run",
                         "#!/bin/sh\necho \"$*\" > '" + dir.Path() + "args'\n" + c.Tool + "\n");
    std::filesystem::permissions(dir.Path() + "systemd-run", std::filesystem::perms::owner_all);
    setenv("PATH", (dir.Path() + ":" + path).c_str(), 1);
    // The program writes to its error output and ends with the case's code: nothing of it is a failure to start.
    auto r = RunTransientUnit("zel-test", {"/bin/sh", "-c", "echo installer trouble >&2; exit " +
                                                                std::to_string(c.ExitCode)},
                              60s);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(r.Started) << c.Tool;
    EXPECT_TRUE(r.Exited) << c.Tool;
    EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Tool;
    EXPECT_EQ(r.Failure, c.Failure) << c.Tool;
    EXPECT_EQ(ReadFile(dir.Path() + "args"),
              "--unit=zel-test --collect --quiet --wait --service-type=exec -- /bin/sh -c echo installer trouble >&2; "
              "exit " + std::to_string(c.ExitCode) + "\n")
        << c.Tool;
  }
}

// The caller of the detached start below: run as a program of its own (this test binary, filtered to it), so
// that its whole process group can be killed.
TEST(ChildProcess, DISABLED_DetachedStartCaller) {
  const char* pidFile = std::getenv("ZEL_DETACHED_PID_FILE");
  ASSERT_NE(pidFile, nullptr);
  auto pid = StartDetached("sleep", {"300"});
  ASSERT_TRUE(pid);
  zel::test::WriteFile(pidFile, std::to_string(*pid) + "\n");
  // Blocks until killed: its input is a pipe nobody writes to.
  std::string never;
  std::getline(std::cin, never);
}

TEST(ChildProcess, ADetachedStartOutlivesItsCallersProcessGroup) {
  zel::test::TTempDir dir;
  const std::string pidFile = dir.Path() + "detached.pid";
  TChildProcess caller;
  TChildProcess::TOptions o;
  o.OwnProcessGroup = true;
  o.Input = S::Pipe;
  o.Output = S::Null;
  o.Env = {{"ZEL_DETACHED_PID_FILE", pidFile}};
  ASSERT_TRUE(caller.Start(ExecutableFolder() + ExecutableName(),
                           {"--gtest_filter=ChildProcess.DISABLED_DetachedStartCaller",
                            "--gtest_also_run_disabled_tests"},
                           o));
  ASSERT_TRUE(zel::test::WaitUntil([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }));
  const int detached = std::stoi(ReadFile(pidFile));
  auto before = ReadProcStat(detached);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Session, detached) << "a session of its own";
  EXPECT_EQ(before->ProcessGroup, detached);
  EXPECT_NE(before->ProcessGroup, caller.Pid());

  EXPECT_EQ(caller.Kill(), 137);  // the caller and its whole group
  auto after = ReadProcStat(detached);
  ASSERT_TRUE(after) << "the detached program survives";
  EXPECT_NE(after->State, 'Z');
  EXPECT_NE(after->ParentPid, caller.Pid());
  EXPECT_TRUE(TerminateProcess(detached));
}
