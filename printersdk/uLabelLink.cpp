// Label link.
#include "printersdk/uLabelLink.h"

#include <chrono>

#include "printersdk/uLog.h"
#include "printersdk/uPosCommands.h"

namespace zel::printersdk {

TLabelLink::TLabelLink(const TSdkConfig& config, TSharedDevices& devices, const TSdkLog& log)
    : TCommLink(config.Ports, log), FDevices(devices) {
  fBaudRate = config.LabelBaudRate;
  if (!config.LabelModeName.empty()) {
    fDevName = config.LabelModeName;
    fComType = fDevName.find("COM") != std::string::npos ? TPrinterEnum::ptCOM : TPrinterEnum::ptUSB;
  } else {
    FindUSBLabelDevs();
  }
}

TLabelLink::~TLabelLink() { StopTransports(); }

void TLabelLink::FindUSBLabelDevs() {
  if (!FDevices.Found) FDevices.Found = usbGetDevice(FDevices.List, FDevices.SysfsRoot, &Log()) || FDevices.Found;
  fDevName = FindLabelDevice(FDevices.List);
  fComType = TPrinterEnum::ptUSB;
  if (fDevName.empty()) Log().Write("FindUSBLabelDevs List:" + FDevices.List.Text());
}

void TLabelLink::CommReceiveData(const uint8_t* Buffer, uint16_t BufferLength) {
  TCommLink::CommReceiveData(Buffer, BufferLength);
  if (TUploadGate::Running()) return;
  int status = FAssembler.Feed(Buffer, BufferLength);
  if (status != -1) flabelstatus = status;
}

int TLabelLink::LabelStatus(int waitMs) {
  flabelstatus = -1;
  const TBytes cmd = poscmd::LabelStatus();
  if (!WriteData(cmd.data(), cmd.size())) return -1;
  fLabelStatusGetTickCount = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  if (WaitUntil([this] { return flabelstatus.load() != -1; }, waitMs)) return flabelstatus.load();
  return -1;
}

}  // namespace zel::printersdk
