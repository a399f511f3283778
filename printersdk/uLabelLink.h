// The label printer's link: device choice, status frames picked out of the received bytes, status query.
#pragma once
#include <atomic>
#include <cstdint>

#include "printersdk/uCommLink.h"
#include "printersdk/uLabelStatus.h"
#include "printersdk/uSdkConfig.h"

namespace zel::printersdk {

class TLabelLink : public TCommLink {
 public:
  // Takes ModeName and BaudRate of section "Label"; without a ModeName looks for the USB label printer in
  // `devices` (running discovery first when it holds none). `devices` must outlive the link.
  TLabelLink(const TSdkConfig& config, TSharedDevices& devices, const TSdkLog& log);
  ~TLabelLink() override;

  void CommReceiveData(const uint8_t* Buffer, uint16_t BufferLength) override;

  // One status query: ESC ESC "S", then up to `waitMs` for a status frame. -1 when none arrives or the
  // write fails.
  int LabelStatus(int waitMs = 100);
  // Chooses the USB label printer from the shared list; logs the list when none matches.
  void FindUSBLabelDevs();

 private:
  TSharedDevices& FDevices;
  TLabelStatusAssembler FAssembler;  // RevData / RevLen
  std::atomic<int> flabelstatus{-1};
  uint64_t fLabelStatusGetTickCount = 0;
};

}  // namespace zel::printersdk
