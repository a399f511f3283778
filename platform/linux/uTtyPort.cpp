// termios serial ports and pseudo-terminal masters; a blocked read is woken through an eventfd.
#include "platform/uTtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>

#include "platform/linux/uSerialBaud.h"

namespace zel::platform {

std::string SerialPortDevice(int n) { return "/dev/ttyS" + std::to_string(n - 1); }

namespace {

bool SpeedOf(int baud, speed_t& out) {
  switch (baud) {
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    case 460800: out = B460800; return true;
    case 921600: out = B921600; return true;
    default: return false;
  }
}

bool MakeRaw(int fd, speed_t speed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

TTtyPort::TTtyPort() = default;
TTtyPort::~TTtyPort() { Close(); }

bool TTtyPort::Open(const std::string& path, int baud) {
  Close();
  speed_t speed;
  if (!SpeedOf(baud, speed)) return false;
  int fd = linux_detail::OpenPortDevice(path);
  if (fd < 0) return false;
  if (!isatty(fd) || !MakeRaw(fd, speed)) {
    close(fd);
    return false;
  }
  tcflush(fd, TCIOFLUSH);
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) {
    close(fd);
    return false;
  }
  FFd = fd;
  return true;
}

bool TTtyPort::CreatePseudo() {
  Close();
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char name[128];
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
    close(fd);
    return false;
  }
  int peer = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Settings made on the device side hold for every later user of it.
  if (peer < 0 || !MakeRaw(peer, B115200)) {
    if (peer >= 0) close(peer);
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) {
    close(peer);
    close(fd);
    return false;
  }
  FFd = fd;
  FPeerFd = peer;
  FPeerPath = name;
  return true;
}

void TTtyPort::Close() {
  if (FFd >= 0) close(FFd);
  if (FPeerFd >= 0) close(FPeerFd);
  if (FWakeFd >= 0) close(FWakeFd);
  FFd = FPeerFd = FWakeFd = -1;
  FPeerPath.clear();
}

bool TTtyPort::Write(const void* data, size_t len, int timeoutMs) {
  if (FFd < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = write(FFd, p, len);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    pollfd pf{FFd, POLLOUT, 0};
    if (poll(&pf, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

int TTtyPort::Read(void* buf, size_t max, int timeoutMs) {
  if (FFd < 0 || max == 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd pf[2] = {{FFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int r = poll(pf, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (pf[1].revents) return -1;
    if (r == 0) return 0;
    if (pf[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(FFd, buf, max);
      if (n > 0) return static_cast<int>(n);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return -1;  // end of file or a failed device
    }
    if (pf[0].revents & POLLNVAL) return -1;
  }
}

void TTtyPort::Interrupt() {
  if (FWakeFd >= 0) {
    uint64_t one = 1;
    ssize_t n = write(FWakeFd, &one, sizeof one);
    (void)n;
  }
}

}  // namespace zel::platform
