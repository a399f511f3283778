// A byte channel to a printer: a device file or a serial port opened for reading and writing, with a read
// thread that hands every received chunk to a callback. The printer library's transports sit on top of it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zel::platform {

// Line settings of a serial port, named after the classic port component's settings.
struct TSerialSettings {
  enum class TDtr : uint8_t { Enable, Disable, Handshake };
  enum class TRts : uint8_t { Enable, Disable, Handshake, TransmissionAvailable };
  uint32_t BaudRate = 115200;
  uint8_t ByteSize = 8;   // 5..8
  uint8_t Parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;   // 0 one, 1 one and a half, 2 two
  bool ParityCheck = false;
  bool OutxCtsFlow = true;
  bool OutxDsrFlow = true;
  TDtr DtrControl = TDtr::Enable;
  TRts RtsControl = TRts::Enable;
  bool DsrSensitivity = false;
  bool TxContinueOnXoff = true;
  bool OutxXonXoffFlow = false;
  bool InxXonXoffFlow = false;
  bool ReplaceWhenParityError = false;
  bool IgnoreNullChar = false;
  uint16_t XonLimit = 100;  // the two limits belong to driver queues that not every system exposes
  uint16_t XoffLimit = 100;
  uint8_t XonChar = 0x11;
  uint8_t XoffChar = 0x13;
  uint8_t ReplacedChar = 0;
};

// Why an open failed, so that callers can report the step in their own words.
enum class TChannelFailure { None, Open, Event, Thread, Setup };

class TDeviceChannel {
 public:
  // Called on the read thread with each chunk (at most 1024 bytes). Must not call Close of the same channel.
  using TOnData = std::function<void(const uint8_t* data, size_t length)>;
  // Called on the read thread when it ends by itself (device gone, read error); not called on Close.
  using TOnEnd = std::function<void()>;

  TDeviceChannel();
  ~TDeviceChannel();  // closes
  TDeviceChannel(const TDeviceChannel&) = delete;
  TDeviceChannel& operator=(const TDeviceChannel&) = delete;

  // Set before opening; not changed while open.
  void SetOnData(TOnData fn) { FOnData = std::move(fn); }
  void SetOnEnd(TOnEnd fn) { FOnEnd = std::move(fn); }

  // Opens `path` exclusively as a plain device file; a terminal is switched to raw mode (no echo, no line
  // translation) and keeps its speed. Starts the read thread; a zero-byte read ends it.
  TChannelFailure OpenRaw(const std::string& path);
  // Opens `path` exclusively as a serial port with `settings`, clears both directions and starts the read
  // thread; a read error ends the thread.
  TChannelFailure OpenSerial(const std::string& path, const TSerialSettings& settings);
  // Re-applies line settings to an open serial port; false when not open or refused.
  bool ApplySerial(const TSerialSettings& settings);
  // Stops the read thread (it wakes at once) and closes the device. Safe when closed.
  void Close();
  bool IsOpen() const { return FFd >= 0; }

  // Writes all bytes, waiting at most `timeoutMs` for the device to take them. False on an error, a short
  // write, the time-out or a Close from another thread. Thread-safe against the read thread.
  bool Write(const uint8_t* data, size_t length, int timeoutMs = 10000);
  // errno of the last failed write or open (0 after success).
  int LastError() const { return FLastError.load(); }

 private:
  TChannelFailure Start(int fd, bool serial);
  void ReadLoop(bool serial);

  int FFd = -1;
  int FStopFd = -1;  // event fd that wakes the read thread and pending writes
  bool FIsTty = false;
  std::thread FThread;
  std::mutex FWriteLock;  // a Close waits for a write in progress (woken by the event fd) to return
  TOnData FOnData;
  TOnEnd FOnEnd;
  std::atomic<int> FLastError{0};
};

}  // namespace zel::platform
