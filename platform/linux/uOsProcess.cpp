// Process facilities on Linux: posix_spawn with a bounded wait, /bin/sh -c with a pipe, /proc scans.
#include "platform/uOsProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace zel::platform {
namespace {

std::string ReadLink(const std::string& p) {
  char buf[PATH_MAX];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, n);
}

// Waits for `pid` to end for at most `wait`; true and the exit code when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds wait, int& code, const std::stop_token& stop) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  int delayMs = 1;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline || stop.stop_requested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    delayMs = std::min(delayMs * 2, 50);
  }
}

// A child we stop waiting for is reaped later so that it does not stay a zombie.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::string ExecutableFolder() {
  std::string exe = ReadLink("/proc/self/exe");
  auto pos = exe.rfind('/');
  return pos == std::string::npos ? std::string("./") : exe.substr(0, pos + 1);
}

std::string ExecutableName() {
  std::string exe = ReadLink("/proc/self/exe");
  auto pos = exe.rfind('/');
  return pos == std::string::npos ? exe : exe.substr(pos + 1);
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

TSpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait, bool /*visible*/, std::stop_token stop) {
  TSpawnResult res;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return res;
  res.Started = true;
  int code = -1;
  if (WaitFor(pid, wait, code, stop)) {
    res.Exited = true;
    res.ExitCode = code;
  } else {
    ReapLater(pid);
  }
  return res;
}

TConsoleResult RunConsole(const std::string& command, std::chrono::milliseconds wait) {
  TConsoleResult res;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return res;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return res;
  }
  res.Started = true;
  auto deadline = std::chrono::steady_clock::now() + wait;
  char buf[4096];
  bool timedOut = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(left.count()));
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    res.Output.append(buf, n);
  }
  close(fds[0]);
  if (timedOut) kill(-pid, SIGKILL);
  int code = -1;
  if (WaitFor(pid, timedOut ? std::chrono::milliseconds(1000) : wait, code, {}))
    res.ExitCode = code;
  else
    ReapLater(pid);
  return res;
}

char ProcStatState(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size() || stat[close + 1] != ' ') return 0;
  return stat[close + 2];
}

std::vector<TProcessInfo> ListProcesses() {
  std::vector<TProcessInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    TProcessInfo pi;
    pi.Pid = static_cast<int>(pid);
    std::string base = std::string("/proc/") + e->d_name;
    {
      // A zombie has ended already; it is not a process that could be asked to end.
      std::ifstream stat(base + "/stat");
      std::string statLine;
      std::getline(stat, statLine);
      if (ProcStatState(statLine) == 'Z') continue;
    }
    pi.ExePath = ReadLink(base + "/exe");
    if (auto pos = pi.ExePath.rfind(" (deleted)"); pos != std::string::npos && pos + 10 == pi.ExePath.size())
      pi.ExePath.resize(pos);
    if (!pi.ExePath.empty()) {
      pi.ExeName = pi.ExePath.substr(pi.ExePath.rfind('/') + 1);
    } else {
      std::ifstream comm(base + "/comm");
      std::getline(comm, pi.ExeName);
    }
    out.push_back(std::move(pi));
  }
  closedir(d);
  return out;
}

bool TerminateProcess(int pid) {
  if (pid <= 0) return false;
  if (pid == getpid()) {
    // Ending ourselves: an immediate exit with code 0, as the platform's terminate call does.
    _exit(0);
  }
  if (kill(pid, SIGTERM) != 0) return false;
  for (int i = 0; i < 50; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  return true;
}

}  // namespace zel::platform
