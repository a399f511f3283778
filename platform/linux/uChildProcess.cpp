// Children on Linux: posix_spawn, a pidfd to sleep on until the end (poll, no SIGCHLD handler, no polling
// loop), wait4 for the status and the final usage, /proc for the statistics.
#include "platform/uChildProcess.h"
#include "platform/linux/uProcFiles.h"
#include "core/uText.h"
#include "platform/uPendingLines.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace zel::platform {
namespace {

using TClock = std::chrono::steady_clock;

int PidFdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int MillisLeft(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Deadlines far in the future (a caller's "forever") must not overflow the clock.
TClock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  if (timeout > std::chrono::hours(24 * 365)) return TClock::time_point::max();
  return TClock::now() + timeout;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A child given up by its owner: a thread sleeps in waitpid until it ends, so that it does not stay a zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The caller's environment with `extra` added or replacing.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> Pointers(const std::string& first, const std::vector<std::string>& rest) {
  std::vector<char*> out;
  out.push_back(const_cast<char*>(first.c_str()));
  for (auto& a : rest) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Reads what is available on `fd` into `pending` within the deadline; false at end of stream or time-out.
// `fd` is closed (and set to -1) at the end of the stream.
bool ReadSome(int& fd, std::string& pending, TClock::time_point deadline) {
  for (;;) {
    if (fd < 0) return false;
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, MillisLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) {
      CloseFd(fd);
      return false;
    }
    pending.append(buf, static_cast<size_t>(n));
    return true;
  }
}

std::optional<std::string> ReadLineFrom(int& fd, std::string& pending, std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  return NextLine(pending, [&](std::string& into) { return ReadSome(fd, into, deadline); }, [&] { return fd < 0; });
}

// Sets up one standard stream of the child. `pipeEnds` receives the parent's end when piped.
bool AddStream(posix_spawn_file_actions_t& fa, int target, TChildProcess::TStdio how, const std::string& file,
               int& parentEnd, std::vector<int>& childEnds) {
  switch (how) {
    case TChildProcess::TStdio::Inherit:
      return true;
    case TChildProcess::TStdio::Null:
      return posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    case TChildProcess::TStdio::File:
      if (target == 0) return posix_spawn_file_actions_addopen(&fa, 0, file.c_str(), O_RDONLY, 0) == 0;
      return posix_spawn_file_actions_addopen(&fa, target, file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600) == 0;
    case TChildProcess::TStdio::Pipe: {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) return false;
      const int childEnd = target == 0 ? p[0] : p[1];
      parentEnd = target == 0 ? p[1] : p[0];
      childEnds.push_back(childEnd);
      return posix_spawn_file_actions_adddup2(&fa, childEnd, target) == 0;
    }
  }
  return false;
}

}  // namespace

std::optional<TExitStatus> DecodeWaitStatus(int raw) {
  if (WIFEXITED(raw)) return TExitStatus{false, WEXITSTATUS(raw), false};
  if (WIFSIGNALED(raw)) return TExitStatus{true, WTERMSIG(raw), WCOREDUMP(raw) != 0};
  return std::nullopt;
}

std::optional<TProcStat> ParseProcStat(const std::string& line, long ticksPerSecond, long pageBytes) {
  // "pid (name) state ppid pgrp session ..."; the name may hold blanks and ')' so it ends at the last ')'.
  const auto open = line.find(" (");
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || ticksPerSecond <= 0) return std::nullopt;
  TProcStat s;
  auto pid = TryStrToInt<int>(std::string_view(line).substr(0, open));
  if (!pid) return std::nullopt;
  s.Pid = *pid;
  s.Name = line.substr(open + 2, close - open - 2);
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> f;  // f[0] is field 3 (state)
  for (std::string w; rest >> w;) f.push_back(w);
  if (f.size() < 22 || f[0].size() != 1) return std::nullopt;
  s.State = f[0][0];
  auto ppid = TryStrToInt<int>(f[1]), pgrp = TryStrToInt<int>(f[2]), session = TryStrToInt<int>(f[3]),
       threads = TryStrToInt<int>(f[17]);
  auto utime = TryStrToInt<uint64_t>(f[11]), stime = TryStrToInt<uint64_t>(f[12]), rss = TryStrToInt<uint64_t>(f[21]);
  if (!ppid || !pgrp || !session || !threads || !utime || !stime || !rss) return std::nullopt;
  s.ParentPid = *ppid;
  s.ProcessGroup = *pgrp;
  s.Session = *session;
  s.CpuSeconds = static_cast<double>(*utime + *stime) / static_cast<double>(ticksPerSecond);
  s.Threads = *threads;
  s.RssBytes = *rss * static_cast<uint64_t>(pageBytes);
  return s;
}

namespace {
std::optional<TProcStat> ReadStatFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return ParseProcStat(line, sysconf(_SC_CLK_TCK), sysconf(_SC_PAGESIZE));
}
}  // namespace

std::optional<TProcStat> ReadProcStat(int pid) {
  if (pid <= 0) return std::nullopt;
  return ReadStatFile("/proc/" + std::to_string(pid) + "/stat");
}

std::vector<TProcStat> ReadThreadStats(int pid) {
  std::vector<TProcStat> out;
  if (pid <= 0) return out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (auto s = ReadStatFile(t.path() / "stat")) out.push_back(*s);
  return out;
}

TChildProcess::~TChildProcess() {
  if (FPid > 0 && !FStatus) Stop();
  ClosePipes();
  CloseFd(FPidFd);
}

void TChildProcess::ClosePipes() {
  CloseFd(FIn);
  CloseFd(FOut);
  CloseFd(FErr);
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args, const TOptions& options) {
  if (FPid > 0 && !FStatus) return false;
  ClosePipes();
  CloseFd(FPidFd);
  FPid = -1;
  FStatus.reset();
  FUsage = {};
  FPendingOut.clear();
  FPendingErr.clear();

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  std::vector<int> childEnds;
  bool ok = AddStream(fa, 0, options.Input, options.InputFile, FIn, childEnds) &&
            AddStream(fa, 1, options.Output, options.OutputFile, FOut, childEnds);
  if (ok) {
    if (options.ErrorToOutput)
      ok = posix_spawn_file_actions_adddup2(&fa, 1, 2) == 0;
    else
      ok = AddStream(fa, 2, options.Error, options.ErrorFile, FErr, childEnds);
  }
  if (ok && !options.Cwd.empty()) ok = posix_spawn_file_actions_addchdir_np(&fa, options.Cwd.c_str()) == 0;

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = 0;
  if (options.OwnProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  if (options.DefaultSignals) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> envText = MergedEnvironment(options.Env);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = Pointers(program, args);

  pid_t pid = 0;
  int rc = ok ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data()) : -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  for (int fd : childEnds) close(fd);
  if (rc != 0) {
    ClosePipes();
    return false;
  }
  FPid = pid;
  FGroup = options.OwnProcessGroup;
  // The child is ours and unreaped, so its pid cannot be reused before this opens.
  FPidFd = PidFdOpen(pid);
  // Our ends of the output pipes never block a reader that was told data is there by poll.
  for (int fd : {FOut, FErr})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return true;
}

bool TChildProcess::TryReap() {
  if (FStatus || FPid <= 0) return FStatus.has_value();
  for (;;) {
    int raw = 0;
    rusage ru{};
    pid_t r = wait4(FPid, &raw, WNOHANG, &ru);
    if (r < 0 && errno == EINTR) continue;
    if (r == FPid) {
      auto st = DecodeWaitStatus(raw);
      if (!st) return false;
      FStatus = st;
      FUsage.CpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      FUsage.PeakRssBytes = static_cast<uint64_t>(ru.ru_maxrss) * 1024;
      CloseFd(FPidFd);
      return true;
    }
    if (r < 0) {
      // Reaped elsewhere (or never ours): there is no status to give, but the child is gone.
      FStatus = TExitStatus{false, -1, false};
      CloseFd(FPidFd);
      return true;
    }
    return false;
  }
}

bool TChildProcess::Running() { return FPid > 0 && !TryReap(); }

std::optional<TExitStatus> TChildProcess::WaitStatus(std::chrono::milliseconds timeout, std::stop_token stop) {
  if (FPid <= 0) return std::nullopt;
  if (TryReap()) return FStatus;
  const auto deadline = DeadlineAfter(timeout);
  // A stop request wakes the poll through an event fd.
  int wake = -1;
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (stop.stop_possible()) {
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake >= 0)
      onStop.emplace(stop, std::function<void()>([wake] {
                       uint64_t one = 1;
                       [[maybe_unused]] auto n = write(wake, &one, sizeof one);
                     }));
  }
  for (;;) {
    if (TryReap() || stop.stop_requested()) break;
    const int left = MillisLeft(deadline);
    if (left == 0) break;
    pollfd pf[2] = {{FPidFd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (FPidFd < 0) {
      // Without pidfd (kernels before 5.3) there is nothing to sleep on: look again shortly.
      poll(pf + 1, 1, std::min(left, 10));
      continue;
    }
    int r = poll(pf, 2, left);
    if (r < 0 && errno != EINTR) break;
  }
  onStop.reset();
  if (wake >= 0) close(wake);
  return FStatus;
}

bool TChildProcess::SendSignal(int sig) {
  if (FPid <= 0 || TryReap()) return false;
  // The group when the child leads one, so that what it started goes too.
  if (FGroup && kill(-FPid, sig) == 0) return true;
  return kill(FPid, sig) == 0;
}

bool TChildProcess::Terminate() {
  if (!SendSignal(SIGTERM)) return false;
  SendSignal(SIGCONT);  // a suspended process cannot act on SIGTERM
  return true;
}
bool TChildProcess::Interrupt() { return SendSignal(SIGINT); }
bool TChildProcess::Suspend() {
  if (!SendSignal(SIGSTOP)) return false;
  // The kernel reports the stop to the parent once the last thread has stopped. WNOWAIT leaves an end to be
  // reaped by Wait as usual.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(FPid), &info, WSTOPPED | WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return false;
  }
  return info.si_code == CLD_STOPPED;
}
bool TChildProcess::Resume() { return SendSignal(SIGCONT); }

std::optional<int> TChildProcess::Kill() {
  if (FPid <= 0) return std::nullopt;
  SendSignal(SIGKILL);
  return Wait(std::chrono::seconds(30));
}

void TChildProcess::Release() {
  ClosePipes();
  if (FPid > 0 && !TryReap()) ReapInBackground(FPid);
  CloseFd(FPidFd);
  FPid = -1;
  FStatus.reset();
}

std::optional<std::string> TChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  return ReadLineFrom(FOut, FPendingOut, timeout);
}

std::optional<std::string> TChildProcess::ReadErrorLine(std::chrono::milliseconds timeout) {
  return ReadLineFrom(FErr, FPendingErr, timeout);
}

bool TChildProcess::ReadOutput(std::string& into, std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  into += FPendingOut;
  FPendingOut.clear();
  while (FOut >= 0) {
    if (!ReadSome(FOut, into, deadline) && FOut >= 0) return false;
  }
  return true;
}

bool TChildProcess::WriteInput(const std::string& text) {
  if (FIn < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL is for sockets; a pipe whose reader is gone answers EPIPE once SIGPIPE is ignored, which
    // the test programs and the agent do not guarantee, so the write checks the reader first.
    pollfd pf{FIn, POLLOUT, 0};
    if (poll(&pf, 1, -1) < 0 && errno != EINTR) return false;
    if (pf.revents & (POLLERR | POLLHUP)) return false;
    ssize_t n = write(FIn, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void TChildProcess::CloseInput() { CloseFd(FIn); }

std::optional<int> StartDetached(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& outputFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (outputFile.empty())
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = Pointers(program, args);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  ReapInBackground(pid);
  return static_cast<int>(pid);
}

bool SystemdIsInit() {
  std::error_code ec;
  return std::filesystem::is_directory("/run/systemd/system", ec);
}

namespace {

// Runs "$@", then removes the file $1 when the installer succeeded or when $2 says "ended"; ends with the
// installer's exit code. Its arguments are data: nothing from the cloud is parsed by the shell.
constexpr const char* kRemoveAfterEnd =
    "f=$1; m=$2; shift 2; \"$@\"; rc=$?; "
    "if [ \"$rc\" -eq 0 ] || [ \"$m\" = ended ]; then rm -f -- \"$f\"; fi; exit \"$rc\"";

}  // namespace

TUnitRunResult RunInstallerOutsideService(const std::string& name, const std::vector<std::string>& argv,
                                          const std::string& file, bool removeAlways, std::chrono::milliseconds wait,
                                          std::stop_token stop) {
  std::vector<std::string> wrapped = {"/bin/sh", "-c", kRemoveAfterEnd, "zel-install", file,
                                      removeAlways ? "ended" : "installed"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return RunOutsideService(name, wrapped, wait, std::move(stop));
}

}  // namespace zel::platform
