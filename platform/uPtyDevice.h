// The device end of a pseudo-terminal: simulators and tests play a printer on it while the program under
// test opens the terminal path as its port.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::platform {

class TPtyDevice {
 public:
  TPtyDevice() = default;
  ~TPtyDevice();  // closes
  TPtyDevice(const TPtyDevice&) = delete;
  TPtyDevice& operator=(const TPtyDevice&) = delete;

  // Creates a new pseudo-terminal in raw mode; the terminal side stays open inside this object so that the
  // device end never sees a hang-up while the program under test opens and closes the path.
  bool Open();
  void Close();
  bool IsOpen() const { return FMaster >= 0; }
  // Path of the terminal side (/dev/pts/N), which the program under test opens.
  const std::string& Path() const { return FPath; }

  // Waits at most `timeoutMs` (-1: no limit) for bytes and reads up to `size` of them. Returns the count,
  // 0 on time-out or after Interrupt, -1 on an error.
  int Read(uint8_t* buffer, size_t size, int timeoutMs);
  // Writes all bytes (waits while the terminal's queue is full); false on an error.
  bool Write(const uint8_t* data, size_t length);
  bool Write(const std::string& bytes) { return Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  // Wakes a Read in progress on another thread; every later Read returns 0 at once. Thread-safe.
  void Interrupt();

 private:
  int FMaster = -1;
  int FSlave = -1;
  int FWake = -1;
  std::string FPath;
};

}  // namespace zel::platform
