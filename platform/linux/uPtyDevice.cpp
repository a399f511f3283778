// Pseudo-terminal pairs from /dev/ptmx, both ends in raw mode, with an event fd to interrupt reads.
#include "platform/uPtyDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zel::platform {

TPtyDevice::~TPtyDevice() { Close(); }

bool TPtyDevice::Open() {
  Close();
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return false;
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    ::close(m);
    return false;
  }
  // The line discipline must not echo or rewrite bytes in either direction.
  termios tio{};
  if (tcgetattr(s, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(s, TCSANOW, &tio);
  }
  int w = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w < 0) {
    ::close(s);
    ::close(m);
    return false;
  }
  FMaster = m;
  FSlave = s;
  FWake = w;
  FPath = name;
  return true;
}

void TPtyDevice::Close() {
  if (FWake >= 0) ::close(FWake);
  if (FSlave >= 0) ::close(FSlave);
  if (FMaster >= 0) ::close(FMaster);
  FWake = FSlave = FMaster = -1;
  FPath.clear();
}

int TPtyDevice::Read(uint8_t* buffer, size_t size, int timeoutMs) {
  if (FMaster < 0) return -1;
  for (;;) {
    pollfd fds[2] = {{FMaster, POLLIN, 0}, {FWake, POLLIN, 0}};
    int r = ::poll(fds, 2, timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0 || fds[1].revents) return 0;
    ssize_t n = ::read(FMaster, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

bool TPtyDevice::Write(const uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(FMaster, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void TPtyDevice::Interrupt() {
  if (FWake < 0) return;
  uint64_t one = 1;
  (void)!::write(FWake, &one, sizeof one);
}

}  // namespace zel::platform
