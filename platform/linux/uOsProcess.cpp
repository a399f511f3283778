// Processes of the machine on Linux: /proc for the list, signals and a pidfd to see one end.
#include "platform/uOsProcess.h"

#include <dirent.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/uChildProcess.h"
#include "core/uText.h"

namespace zel::platform {
namespace {

std::string ReadLink(const std::string& p) {
  char buf[PATH_MAX];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, n);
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

void NameThisThread(std::string_view name) {
  char buf[16] = {};  // the kernel keeps 15 bytes and the terminating zero
  name.copy(buf, sizeof buf - 1);
  pthread_setname_np(pthread_self(), buf);
}

std::vector<TProcessInfo> ListProcesses() {
  std::vector<TProcessInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    auto pid = TryStrToInt<int>(e->d_name);
    if (!pid || *pid <= 0) continue;
    TProcessInfo pi;
    pi.Pid = *pid;
    // A zombie has ended already; it is not a process that could be asked to end.
    if (auto st = ReadProcStat(pi.Pid); st && st->State == 'Z') continue;
    std::string base = std::string("/proc/") + e->d_name;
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
  // The pidfd names this very process: the pid cannot be reused under us between the signals.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return kill(pid, SIGTERM) == 0;
  bool sent = syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
  if (sent) {
    // Readable once the process has ended; a second's grace, then it is killed.
    pollfd pf{fd, POLLIN, 0};
    int r;
    while ((r = poll(&pf, 1, 1000)) < 0 && errno == EINTR) {
    }
    if (r == 0) syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  }
  close(fd);
  return sent;
}

}  // namespace zel::platform
