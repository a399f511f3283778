// Device file and serial port channel on Linux: open + termios, one read thread woken by poll on the device
// and an event fd, non-blocking writes that wait with poll and give up on close or time-out.
#include "platform/uDeviceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/linux/uSerialBaud.h"

namespace zel::platform {
namespace {

speed_t StandardSpeed(uint32_t rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return B0;
  }
}

void SetModemLine(int fd, int line, bool on) {
  // Pseudo-terminals and some adapters have no modem lines; that is not an error for a printer port.
  (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// Maps the classic port settings onto termios. DSR flow control, DSR sensitivity, continue-on-XOFF,
// null stripping and the error character have no termios counterpart and are left out.
bool ApplySettings(int fd, const TSerialSettings& s) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CSIZE;
  switch (s.ByteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (s.Parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.StopBits == 0) tio.c_cflag &= ~CSTOPB; else tio.c_cflag |= CSTOPB;
  if (s.ParityCheck) tio.c_iflag |= INPCK; else tio.c_iflag &= ~INPCK;
  bool hwFlow = s.OutxCtsFlow || s.RtsControl == TSerialSettings::TRts::Handshake;
  if (hwFlow) tio.c_cflag |= CRTSCTS; else tio.c_cflag &= ~CRTSCTS;
  if (s.OutxXonXoffFlow) tio.c_iflag |= IXON; else tio.c_iflag &= ~IXON;
  if (s.InxXonXoffFlow) tio.c_iflag |= IXOFF; else tio.c_iflag &= ~IXOFF;
  tio.c_cc[VSTART] = s.XonChar;
  tio.c_cc[VSTOP] = s.XoffChar;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  speed_t sp = StandardSpeed(s.BaudRate);
  cfsetispeed(&tio, sp == B0 ? B38400 : sp);
  cfsetospeed(&tio, sp == B0 ? B38400 : sp);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  if (sp == B0 && !linux_detail::SetCustomBaudRate(fd, s.BaudRate)) return false;
  SetModemLine(fd, TIOCM_DTR, s.DtrControl != TSerialSettings::TDtr::Disable);
  if (!hwFlow) SetModemLine(fd, TIOCM_RTS, s.RtsControl != TSerialSettings::TRts::Disable);
  return true;
}

}  // namespace

TDeviceChannel::TDeviceChannel() = default;

TDeviceChannel::~TDeviceChannel() { Close(); }

TChannelFailure TDeviceChannel::OpenRaw(const std::string& path) {
  if (IsOpen()) return TChannelFailure::None;
  int fd = linux_detail::OpenPortDevice(path);
  if (fd < 0) {
    FLastError = errno;
    return TChannelFailure::Open;
  }
  if (isatty(fd)) {
    // A terminal opened as a plain file must pass bytes through untouched, as a printer node does.
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
      speed_t in = cfgetispeed(&tio), out = cfgetospeed(&tio);
      cfmakeraw(&tio);
      tio.c_cflag |= CLOCAL | CREAD;
      tio.c_cc[VMIN] = 1;
      tio.c_cc[VTIME] = 0;
      cfsetispeed(&tio, in);
      cfsetospeed(&tio, out);
      (void)tcsetattr(fd, TCSANOW, &tio);
    }
  }
  return Start(fd, false);
}

TChannelFailure TDeviceChannel::OpenSerial(const std::string& path, const TSerialSettings& settings) {
  if (IsOpen()) return TChannelFailure::None;
  int fd = linux_detail::OpenPortDevice(path);
  if (fd < 0) {
    FLastError = errno;
    return TChannelFailure::Open;
  }
  if (!isatty(fd) || !ApplySettings(fd, settings)) {
    FLastError = errno;
    ::close(fd);
    return TChannelFailure::Setup;
  }
  tcflush(fd, TCIOFLUSH);
  return Start(fd, true);
}

bool TDeviceChannel::ApplySerial(const TSerialSettings& settings) {
  return IsOpen() && FIsTty && ApplySettings(FFd, settings);
}

TChannelFailure TDeviceChannel::Start(int fd, bool serial) {
  FIsTty = isatty(fd);
  // Exclusive use, like a port opened without sharing; cleared again before the close.
  if (FIsTty) (void)ioctl(fd, TIOCEXCL);
  int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    FLastError = errno;
    if (FIsTty) (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
    return TChannelFailure::Event;
  }
  FFd = fd;
  FStopFd = stopFd;
  try {
    FThread = std::thread([this, serial] { ReadLoop(serial); });
  } catch (...) {
    FLastError = EAGAIN;
    ::close(FStopFd);
    if (FIsTty) (void)ioctl(FFd, TIOCNXCL);
    ::close(FFd);
    FFd = FStopFd = -1;
    return TChannelFailure::Thread;
  }
  FLastError = 0;
  return TChannelFailure::None;
}

void TDeviceChannel::ReadLoop(bool serial) {
  uint8_t buf[1024];
  for (;;) {
    pollfd fds[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;  // closing: no end notice
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(FFd, buf, sizeof buf);
      if (n > 0) {
        if (FOnData) FOnData(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // End of file, or for a port a hang-up or line failure: the thread ends either way.
      break;
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      break;
    }
  }
  if (serial) tcflush(FFd, TCIFLUSH);
  if (FOnEnd) FOnEnd();
}

void TDeviceChannel::Close() {
  if (!IsOpen()) return;
  uint64_t one = 1;
  (void)!::write(FStopFd, &one, sizeof one);
  if (FThread.joinable()) FThread.join();
  std::lock_guard lk(FWriteLock);
  if (FIsTty) {
    tcflush(FFd, TCIFLUSH);
    (void)ioctl(FFd, TIOCNXCL);
  }
  ::close(FStopFd);
  ::close(FFd);
  FFd = FStopFd = -1;
}

bool TDeviceChannel::Write(const uint8_t* data, size_t length, int timeoutMs) {
  std::lock_guard lk(FWriteLock);
  if (!IsOpen()) {
    FLastError = EBADF;
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(FFd, data + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      FLastError = errno;
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      FLastError = ETIMEDOUT;
      return false;
    }
    pollfd fds[2] = {{FFd, POLLOUT, 0}, {FStopFd, POLLIN, 0}};
    int r = ::poll(fds, 2, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) {
      FLastError = errno;
      return false;
    }
    if (fds[1].revents) {
      FLastError = ECANCELED;
      return false;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      FLastError = EIO;
      return false;
    }
  }
  FLastError = 0;
  return true;
}

}  // namespace zel::platform
