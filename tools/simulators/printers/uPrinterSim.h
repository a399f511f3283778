// Common part of the printer simulators: a pseudo-terminal the program under test opens as its printer,
// a thread that answers what arrives, a record of every byte received, the firmware loader, and optionally
// an entry in a fake sysfs tree so that USB discovery finds the simulator.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/uTtyPort.h"
#include "tools/simulators/printers/uYmodemReceiver.h"

namespace zel::sim {

using TBytes = std::vector<uint8_t>;

// Whether `in` begins with `prefix` as far as it goes; `partial` tells that more bytes must arrive first.
inline bool Starts(const uint8_t* in, size_t length, std::initializer_list<uint8_t> prefix, bool& partial) {
  size_t n = std::min(length, prefix.size());
  if (std::memcmp(in, prefix.begin(), n) != 0) return false;
  partial = length < prefix.size();
  return true;
}

struct TUsbIdentity {
  std::string SysfsRoot;        // empty: not registered for USB discovery
  std::string Name = "lp0";     // sysfs entry name
  uint16_t VendorId = 0x20D1;
  uint16_t ProductId = 0x7007;
  std::string Serial = "SIM0001";
  uint16_t LoaderProductId = 0x70FF;  // the identity the loader shows when it appears as a new device
};

class TPrinterSim {
 public:
  virtual ~TPrinterSim();
  TPrinterSim(const TPrinterSim&) = delete;
  TPrinterSim& operator=(const TPrinterSim&) = delete;

  // Creates the pseudo-terminal (and the sysfs entry when `usb.SysfsRoot` is set) and starts answering.
  bool Start(const TUsbIdentity& usb = {});
  void Stop();
  // Terminal path the program under test opens.
  std::string Path() const;

  // Everything received since the start or the last ClearReceived, loader traffic included.
  TBytes Received() const;
  void ClearReceived();
  // Waits until at least `count` bytes have been received; false on time-out.
  bool WaitReceived(size_t count, int timeoutMs) const;
  // Appends every received chunk to `file` as well (empty: no file).
  void SetRecordFile(const std::string& file);

  // A silent printer reads and records but never answers.
  void SetSilent(bool silent) { FSilent = silent; }

  // The last firmware the loader received, and how many uploads completed.
  TBytes Firmware() const;
  std::string FirmwareName() const;
  int FirmwareCount() const { return FFirmwareCount.load(); }
  // Folder where each firmware received is also stored under its announced name (empty: not stored).
  void SetFirmwareFolder(const std::string& folder);
  bool InLoader() const { return FInLoader.load(); }

 protected:
  TPrinterSim() = default;
  // Consumes one command (or one plain byte) from the front of `in`, appending answers to `reply`.
  // Returns the bytes consumed, or 0 when the command is incomplete and more bytes are needed.
  virtual size_t Consume(const uint8_t* in, size_t length, std::string& reply) = 0;
  // Called when the loader switch command arrives.
  void EnterLoader();

 private:
  void Run(platform::TTtyPort& pty, bool loaderOnly);
  void Record(const uint8_t* data, size_t length);
  void FinishLoader();
  bool RegisterUsb(const std::string& name, uint16_t product, const std::string& ptyPath);
  void UnregisterUsb(const std::string& name);

  platform::TTtyPort FPty;
  std::thread FThread;
  std::unique_ptr<platform::TTtyPort> FLoaderPty;  // the loader's own device in USB mode
  std::thread FLoaderThread;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FSilent{false};
  std::atomic<bool> FInLoader{false};
  std::atomic<int> FFirmwareCount{0};
  TUsbIdentity FUsb;
  TYmodemReceiver FLoader;
  std::vector<uint8_t> FPending;

  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  TBytes FReceived;
  TBytes FFirmware;
  std::string FFirmwareName;
  std::string FRecordFile;
  std::string FFirmwareFolder;
};

}  // namespace zel::sim
