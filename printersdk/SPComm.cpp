// Serial transport over the platform's device channel. Driver queue sizes, the five Windows time-outs and the
// vendor device control request have no Linux counterpart: the read thread waits with poll instead.
#include "printersdk/SPComm.h"

namespace zel::printersdk {

TComm::TComm(const platform::TPortMap& ports) : FPorts(ports) {
  FChannel.SetOnData([this](const uint8_t* data, size_t length) {
    if (FOnReceiveData) FOnReceiveData(data, static_cast<uint16_t>(length));
  });
}

TComm::~TComm() { StopComm(); }

platform::TSerialSettings TComm::Settings() const {
  platform::TSerialSettings s;
  s.BaudRate = FBaudRate;
  s.ByteSize = static_cast<uint8_t>(static_cast<int>(FByteSize) + 5);
  s.Parity = static_cast<uint8_t>(FParity);
  s.StopBits = static_cast<uint8_t>(FStopBits);
  s.ParityCheck = FParityCheck;
  s.OutxCtsFlow = FOutx_CtsFlow;
  s.OutxDsrFlow = FOutx_DsrFlow;
  s.DtrControl = static_cast<platform::TSerialSettings::TDtr>(FDtrControl);
  s.RtsControl = static_cast<platform::TSerialSettings::TRts>(FRtsControl);
  s.DsrSensitivity = FDsrSensitivity;
  s.TxContinueOnXoff = FTxContinueOnXoff;
  s.OutxXonXoffFlow = FOutx_XonXoffFlow;
  s.InxXonXoffFlow = FInx_XonXoffFlow;
  s.ReplaceWhenParityError = FReplaceWhenParityError;
  s.IgnoreNullChar = FIgnoreNullChar;
  s.XonLimit = FXonLimit;
  s.XoffLimit = FXoffLimit;
  s.XonChar = FXonChar;
  s.XoffChar = FXoffChar;
  s.ReplacedChar = FReplacedChar;
  return s;
}

void TComm::StartComm() {
  if (IsOpen()) return;
  (void)FChannel.OpenSerial(FPorts.Device(FCommName), Settings());
}

void TComm::StopComm() { FChannel.Close(); }

bool TComm::WriteCommData(const uint8_t* pDataToWrite, uint16_t dwSizeofDataToWrite) {
  if (dwSizeofDataToWrite == 0) return IsOpen();
  return FChannel.Write(pDataToWrite, dwSizeofDataToWrite, 10000);
}

void TComm::Reapply() {
  if (IsOpen()) (void)FChannel.ApplySerial(Settings());
}

void TComm::SetBaudRate(uint32_t rate) { FBaudRate = rate; Reapply(); }
void TComm::SetByteSize(TByteSize v) { FByteSize = v; Reapply(); }
void TComm::SetParity(TParity v) { FParity = v; Reapply(); }
void TComm::SetStopBits(TStopBits v) { FStopBits = v; Reapply(); }
void TComm::SetParityCheck(bool v) { FParityCheck = v; Reapply(); }
void TComm::SetOutxCtsFlow(bool v) { FOutx_CtsFlow = v; Reapply(); }
void TComm::SetOutxDsrFlow(bool v) { FOutx_DsrFlow = v; Reapply(); }
void TComm::SetDtrControl(TDtrControl v) { FDtrControl = v; Reapply(); }
void TComm::SetRtsControl(TRtsControl v) { FRtsControl = v; Reapply(); }
void TComm::SetOutxXonXoffFlow(bool v) { FOutx_XonXoffFlow = v; Reapply(); }
void TComm::SetInxXonXoffFlow(bool v) { FInx_XonXoffFlow = v; Reapply(); }

}  // namespace zel::printersdk
