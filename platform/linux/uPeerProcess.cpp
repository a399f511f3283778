// Peer processes on Linux: posix_spawnp with redirected standard streams, signals, wait4 for the final usage.
#include "platform/uPeerProcess.h"
#include "platform/uOsProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace zel::platform {

std::optional<TProcessUsage> ParseProcessStat(std::string_view stat, double ticksPerSecond, uint64_t pageSize) {
  // Fields after the command name, which is in parentheses and may hold blanks.
  if (ProcStatState(stat) == 0 || ticksPerSecond <= 0) return std::nullopt;
  std::string_view rest = stat.substr(stat.rfind(')') + 2);
  std::vector<std::string_view> f;
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    size_t end = rest.find_first_of(" \t\n", start);
    f.push_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // f[0] is field 3 (state); utime is field 14, stime 15, rss (pages) 24.
  if (f.size() < 22) return std::nullopt;
  uint64_t utime = 0, stime = 0, rss = 0;
  for (auto [text, value] : {std::pair{f[11], &utime}, std::pair{f[12], &stime}, std::pair{f[21], &rss}}) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  }
  TProcessUsage u;
  u.CpuSeconds = (static_cast<double>(utime) + static_cast<double>(stime)) / ticksPerSecond;
  u.RssBytes = rss * pageSize;
  return u;
}

std::optional<TProcessUsage> ProcessUsage(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  auto parsed = ParseProcessStat(line, static_cast<double>(sysconf(_SC_CLK_TCK)),
                                 static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  if (!parsed) return std::nullopt;
  TProcessUsage u = *parsed;
  // The tick-based figures above are 10 ms coarse; the scheduler's per-thread clock is exact.
  std::error_code ec;
  for (auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream ss(t.path() / "schedstat");
    uint64_t ns = 0;
    if (ss >> ns) u.ThreadCpuNanos += ns;
  }
  return u;
}

TPeerProcess::~TPeerProcess() { Kill(); }

bool TPeerProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outputFile, const std::string& inputFile) {
  if (FPid > 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
  const char* out = outputFile.empty() ? "/dev/null" : outputFile.c_str();
  posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A fresh signal state (the test runner may block or ignore signals the peer relies on) and a process
  // group of its own.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  FPid = pid;
  return true;
}

bool TPeerProcess::Running() {
  if (FPid <= 0) return false;
  return !Wait(std::chrono::milliseconds(0)).has_value() && FPid > 0;
}

namespace {

// True when every thread of `pid` is in the stopped state.
bool AllThreadsStopped(int pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  bool any = false;
  for (const auto& t : std::filesystem::directory_iterator(base, ec)) {
    std::ifstream in(t.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const char state = ProcStatState(stat);
    if (state != 'T' && state != 't') return false;
    any = true;
  }
  return any;
}

}  // namespace

bool TPeerProcess::Pause() {
  if (FPid <= 0 || kill(FPid, SIGSTOP) != 0) return false;
  // The signal is asynchronous: wait until no thread of the peer can still answer.
  for (int i = 0; i < 500; ++i) {
    if (AllThreadsStopped(FPid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}
bool TPeerProcess::Continue() { return FPid > 0 && kill(FPid, SIGCONT) == 0; }

void TPeerProcess::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  Wait(std::chrono::seconds(10));
}

void TPeerProcess::Terminate(std::chrono::milliseconds grace) {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  kill(FPid, SIGCONT);  // a paused process cannot act on SIGTERM
  if (!Wait(grace)) Kill();
}

std::optional<int> TPeerProcess::Wait(std::chrono::milliseconds limit) {
  if (FPid <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    rusage ru{};
    pid_t r = wait4(FPid, &status, WNOHANG, &ru);
    if (r == FPid) {
      FFinal.CpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      FFinal.RssBytes = static_cast<uint64_t>(ru.ru_maxrss) * 1024;
      FPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (r < 0 && errno != EINTR) {
      FPid = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int FindFreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace zel::platform
