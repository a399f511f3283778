// The raw device transport: a printer node (the system's printer device) or any path that opens as a file, with a read
// thread that hands every chunk to the link.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/uDeviceChannel.h"
#include "platform/uDriveMap.h"

namespace zel::printersdk {

// A transport failure, raised by the raw transport's start.
class ECommsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives each chunk on the transport's read thread.
using TReceiveDataEvent = std::function<void(const uint8_t* buffer, uint16_t length)>;

class TUSBComm {
 public:
  // `ports` maps COMn names to device paths (a port name given to this transport opens as a plain file);
  // it must outlive the transport.
  explicit TUSBComm(const platform::TPortMap& ports);
  ~TUSBComm();

  // Opens USBName (nothing when already open). Throws ECommsError "Error opening serial port",
  // "Unable to create event" or "Unable to create read thread".
  void StartComm();
  // Stops the read thread and closes the device (nothing when closed).
  void StopComm();
  // Writes all bytes; false on an error, a short write, a close or 10 s without progress.
  bool WriteCommData(const uint8_t* pDataToWrite, uint16_t dwSizeofDataToWrite);

  bool IsOpen() const { return FChannel.IsOpen(); }
  const std::string& USBName() const { return FUSBName; }
  void SetUSBName(const std::string& name) { FUSBName = name; }
  // Set before StartComm.
  void SetOnReceiveData(TReceiveDataEvent fn) { FOnReceiveData = std::move(fn); }
  // errno of the last failed write or open.
  int dwLastError() const { return FChannel.LastError(); }

 private:
  const platform::TPortMap& FPorts;
  platform::TDeviceChannel FChannel;
  std::string FUSBName;
  TReceiveDataEvent FOnReceiveData;
};

}  // namespace zel::printersdk
