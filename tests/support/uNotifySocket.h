// The service manager's notification socket as systemd offers it (NOTIFY_SOCKET): a unix datagram socket whose
// messages ("READY=1", "WATCHDOG=1") a test reads as they come.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/uTempDir.h"

namespace zel::test {

class TNotifySocket {
 public:
  TNotifySocket() {
    FPath = FDir.Path() + "notify";
    FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, FPath.c_str(), sizeof sa.sun_path - 1);
    if (FFd >= 0 && bind(FFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TNotifySocket() {
    if (FFd >= 0) close(FFd);
  }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  bool Ready() const { return FFd >= 0; }
  const std::string& Path() const { return FPath; }
  // The next message, waiting at most `limit`; nullopt when none came.
  std::optional<std::string> Next(std::chrono::milliseconds limit) {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    char buf[4096];
    const ssize_t n = recv(FFd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }
  // Waits for a message holding `text` (each message may carry several lines); false when none came.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto m = Next(left);
      if (!m) return false;
      if (m->find(text) != std::string::npos) return true;
    }
  }

 private:
  TTempDir FDir;
  std::string FPath;
  int FFd = -1;
};

}  // namespace zel::test
