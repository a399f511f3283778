// Receipt link.
#include "printersdk/uPosLink.h"

#include <chrono>

#include "printersdk/uLog.h"
#include "printersdk/uPosCommands.h"
#include "printersdk/uUpload.h"

namespace zel::printersdk {

TPosLink::TPosLink(const TSdkConfig& config, TSharedDevices& devices, const TSdkLog& log)
    : TCommLink(config.Ports, log), FDevices(devices) {
  fShowFormFlag = config.PosStatusForm;
  fComType = TPrinterEnum::ptUSB;
  if (!config.PosModeName.empty()) {
    fDevName = config.PosModeName;
  } else {
    if (!FDevices.Found) FDevices.Found = usbGetDevice(FDevices.List, FDevices.SysfsRoot, &Log()) || FDevices.Found;
    fDevName = FindPosDevice(FDevices.List);
  }
}

TPosLink::~TPosLink() { StopTransports(); }

int TPosLink::CheckPaperStatus() {
  fReadPaperFlag = true;
  int result = -1;
  uint8_t buf[101] = {};
  const TBytes cmd = poscmd::PaperStatus();
  for (int attempt = 0; attempt < 3; ++attempt) {
    fGetTickCount = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    if (!WriteData(cmd.data(), cmd.size())) continue;
    Pause(10);
    int n = ReadData(buf, 101, 100);
    if (n > 0) {
      result = buf[n - 1] == 0x12 ? 1 : 0;
      break;
    }
  }
  fReadPaperFlag = false;
  return result;
}

}  // namespace zel::printersdk
