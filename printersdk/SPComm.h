// The serial transport: a COM port (mapped to a device path) with full line settings and a read thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/uDeviceChannel.h"
#include "platform/uDriveMap.h"
#include "printersdk/USBComm.h"

namespace zel::printersdk {

enum class TDtrControl : uint8_t { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl : uint8_t { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };
enum class TByteSize : uint8_t { _5, _6, _7, _8 };
enum class TParity : uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : uint8_t { _1, _1_5, _2 };

class TComm {
 public:
  explicit TComm(const platform::TPortMap& ports);
  ~TComm();

  // Opens the port (nothing when already open); a failure leaves it closed and raises nothing.
  void StartComm();
  void StopComm();
  bool WriteCommData(const uint8_t* pDataToWrite, uint16_t dwSizeofDataToWrite);
  bool IsOpen() const { return FChannel.IsOpen(); }
  void SetOnReceiveData(TReceiveDataEvent fn) { FOnReceiveData = std::move(fn); }

  const std::string& CommName() const { return FCommName; }
  void SetCommName(const std::string& name) { FCommName = name; }
  uint32_t BaudRate() const { return FBaudRate; }
  // Line settings; changing one while open re-applies the port state.
  void SetBaudRate(uint32_t rate);
  void SetByteSize(TByteSize v);
  void SetParity(TParity v);
  void SetStopBits(TStopBits v);
  void SetParityCheck(bool v);
  void SetOutxCtsFlow(bool v);
  void SetOutxDsrFlow(bool v);
  void SetDtrControl(TDtrControl v);
  void SetRtsControl(TRtsControl v);
  void SetOutxXonXoffFlow(bool v);
  void SetInxXonXoffFlow(bool v);

 private:
  void Reapply();
  platform::TSerialSettings Settings() const;

  const platform::TPortMap& FPorts;
  platform::TDeviceChannel FChannel;
  TReceiveDataEvent FOnReceiveData;
  std::string FCommName = "COM1";
  uint32_t FBaudRate = 115200;
  bool FParityCheck = false;
  bool FOutx_CtsFlow = true;
  bool FOutx_DsrFlow = true;
  TDtrControl FDtrControl = TDtrControl::DtrEnable;
  bool FDsrSensitivity = false;
  bool FTxContinueOnXoff = true;
  bool FOutx_XonXoffFlow = false;
  bool FInx_XonXoffFlow = false;
  bool FReplaceWhenParityError = false;
  bool FIgnoreNullChar = false;
  TRtsControl FRtsControl = TRtsControl::RtsEnable;
  uint16_t FXonLimit = 100;
  uint16_t FXoffLimit = 100;
  TByteSize FByteSize = TByteSize::_8;
  TParity FParity = TParity::None;
  TStopBits FStopBits = TStopBits::_1;
  uint8_t FXonChar = 0x11;
  uint8_t FXoffChar = 0x13;
  uint8_t FReplacedChar = 0;
};

}  // namespace zel::printersdk
