// The link to one printer: two transports (raw device, serial port), the last reply chunk received and the
// write/read exchange that every export is built on. TLabelLink and TPosLink derive from it.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "printersdk/SPComm.h"
#include "printersdk/USBComm.h"
#include "printersdk/usbdriver.h"

namespace zel::printersdk {

class TSdkLog;

enum class TPrinterEnum { ptUSB, ptCOM };

// Looks at every chunk a link receives while an upload runs on it (called on the read thread, under the
// link's lock).
class TReplyScanner {
 public:
  virtual ~TReplyScanner() = default;
  virtual void Scan(const uint8_t* data, size_t length) = 0;
};

// The discovery result shared by both links: filled once at load, searched by the links for their device.
struct TSharedDevices {
  TUsbDeviceList List;
  bool Found = false;
  std::string SysfsRoot;  // where USB printers are listed; empty: the system's own device records
};

class TCommLink {
 public:
  // `ports` and `log` must outlive the link. The link starts closed, with the raw device transport.
  TCommLink(const platform::TPortMap& ports, const TSdkLog& log);
  virtual ~TCommLink();
  TCommLink(const TCommLink&) = delete;
  TCommLink& operator=(const TCommLink&) = delete;

  // Handles one received chunk; runs on the read thread with the link's lock held.
  virtual void CommReceiveData(const uint8_t* Buffer, uint16_t BufferLength);
  // Clears the received flag and writes through the transport in use; false when the link is not active.
  // Writes longer than 65535 bytes go out as several transport writes. Holds the lock for the whole write.
  virtual bool WriteData(const uint8_t* Buffer, size_t BufferLength);

  // Opens the transport of Mode on DevName; the link is active when the transport holds an open device.
  bool Open();
  void Close();
  // Copies the last chunk received since the last write (see the header of the library); -1 on time-out.
  int ReadData(uint8_t* dwBuffer, int dwCount, int TimeOut);

  bool Active() const { return fActive.load(); }
  TPrinterEnum Mode() const { return fComType; }
  void SetMode(TPrinterEnum m) { fComType = m; }
  const std::string& DevName() const { return fDevName; }
  void SetDevName(const std::string& name) { fDevName = name; }
  int BaudRate() const { return fBaudRate; }
  void SetBaudRate(int rate) { fBaudRate = rate; }

  // Waits until `pred` holds, re-checking it under the lock after every received chunk; false on time-out.
  template <class Pred>
  bool WaitUntil(Pred pred, int timeoutMs) {
    std::unique_lock lk(fLockRW);
    return FChanged.wait_for(lk, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0), pred);
  }

  // The transports, for uploads that switch the printer to its loader.
  TComm& SPComm() { return fSPComm; }
  TUSBComm& USBComm() { return fUSBComm; }
  // Routes received chunks to `scanner` (nullptr: stop). Taken under the lock.
  void SetScanner(TReplyScanner* scanner);

 protected:
  const TSdkLog& Log() const { return FLog; }
  // Stops both transports; derived destructors call it so that no chunk reaches a half-destroyed link.
  void StopTransports();

  std::atomic<bool> fActive{false};
  TPrinterEnum fComType = TPrinterEnum::ptUSB;
  std::string fDevName;
  int fBaudRate = 115200;
  bool fReviceFlag = false;
  std::vector<uint8_t> fReadData;
  std::mutex fLockRW;

 private:
  void Deliver(const uint8_t* data, uint16_t length);

  const TSdkLog& FLog;
  std::condition_variable FChanged;
  TReplyScanner* FScanner = nullptr;
  // Declared last: destroyed first, so that their read threads stop before the fields above go away.
  TComm fSPComm;
  TUSBComm fUSBComm;
};

// One upload at a time per process; while one runs, label status frames are not decoded.
class TUploadGate {
 public:
  static bool TryBegin();
  static void End();
  static bool Running();
};

}  // namespace zel::printersdk
