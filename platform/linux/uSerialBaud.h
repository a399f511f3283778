// What the device channel and the tty port share: opening a port for one user at a time, and serial speeds
// outside the classic Bxxx table (such as the 14400 baud of a printer's loader).
#pragma once
#include <cstdint>
#include <string>

namespace zel::platform::linux_detail {

// Sets input and output speed of the open terminal `fd` to `rate` baud with the kernel's arbitrary-speed
// interface. False when the driver refuses it.
bool SetCustomBaudRate(int fd, uint32_t rate);

// Opens the device `path` for reading and writing, non-blocking, not as a controlling terminal, closed on
// exec, and for this opener alone: it takes an exclusive lock (flock) that every port user of ours takes, so
// a port in use by another of them (the scale's port while the label printer's ports are tried) is refused
// with EBUSY before anything touches its settings. The kernel's TIOCEXCL does not stop root, which the
// services run as. Answers the descriptor, or -1 with errno set; the lock ends with the last close.
int OpenPortDevice(const std::string& path);

}  // namespace zel::platform::linux_detail
