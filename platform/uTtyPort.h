// Serial ports and pseudo-terminals as raw byte channels: 8 data bits, no parity, one stop bit, no flow
// control, nothing rewritten by the line discipline. A pseudo-terminal is how simulators and tests play a
// device: they hold the controlling side while the program under test opens PeerPath() as its port.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zel::platform {

// One open serial device or the controlling side of a pseudo-terminal. Read may run on one thread while
// Write runs on another; Open, CreatePseudo and Close must not overlap any other call.
class TTtyPort {
 public:
  TTtyPort();
  ~TTtyPort();
  TTtyPort(const TTtyPort&) = delete;
  TTtyPort& operator=(const TTtyPort&) = delete;

  // Opens the device at `path` in raw mode at `baud` (9600 ... 921600) and discards what was queued before.
  // False when it cannot be opened or configured, or the speed is not supported.
  bool Open(const std::string& path, int baud);
  // Creates a new pseudo-terminal in raw mode and holds its controlling side. PeerPath() is the device path
  // that programs open as their serial port; it stays usable between their opens and closes as long as this
  // object keeps it open.
  bool CreatePseudo();
  const std::string& PeerPath() const { return FPeerPath; }

  void Close();
  bool IsOpen() const { return FFd >= 0; }

  // Writes every byte, waiting at most `timeoutMs` for room (negative: as long as it takes). False when not
  // all could be written.
  bool Write(const void* data, size_t len, int timeoutMs = 1000);
  bool Write(std::string_view bytes, int timeoutMs = -1) { return Write(bytes.data(), bytes.size(), timeoutMs); }
  // Waits at most `timeoutMs` for bytes: answers the count read (1..max), 0 on time-out, -1 when the port is
  // closed, failed or interrupted.
  int Read(void* buf, size_t max, int timeoutMs);
  // Makes a Read blocked on another thread, and every later Read, answer -1 until the next Open.
  void Interrupt();

 private:
  int FFd = -1;
  int FPeerFd = -1;  // our own open of a pseudo-terminal's device side, so it survives its users' closes
  int FWakeFd = -1;
  std::string FPeerPath;
};

}  // namespace zel::platform
