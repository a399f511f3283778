// Raw device transport over the platform's device channel.
#include "printersdk/USBComm.h"

namespace zel::printersdk {

TUSBComm::TUSBComm(const platform::TPortMap& ports) : FPorts(ports) {
  FChannel.SetOnData([this](const uint8_t* data, size_t length) {
    if (FOnReceiveData) FOnReceiveData(data, static_cast<uint16_t>(length));
  });
}

TUSBComm::~TUSBComm() { StopComm(); }

void TUSBComm::StartComm() {
  if (IsOpen()) return;
  switch (FChannel.OpenRaw(FPorts.Device(FUSBName))) {
    case platform::TChannelFailure::None: return;
    case platform::TChannelFailure::Event: throw ECommsError("Unable to create event");
    case platform::TChannelFailure::Thread: throw ECommsError("Unable to create read thread");
    default: throw ECommsError("Error opening serial port");
  }
}

void TUSBComm::StopComm() { FChannel.Close(); }

bool TUSBComm::WriteCommData(const uint8_t* pDataToWrite, uint16_t dwSizeofDataToWrite) {
  if (dwSizeofDataToWrite == 0) return IsOpen();
  return FChannel.Write(pDataToWrite, dwSizeofDataToWrite, 10000);
}

}  // namespace zel::printersdk
