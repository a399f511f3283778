// The receipt printer's link: always the raw device transport; device choice and the paper status check.
#pragma once
#include <cstdint>

#include "printersdk/uCommLink.h"
#include "printersdk/uSdkConfig.h"

namespace zel::printersdk {

class TPosLink : public TCommLink {
 public:
  // Takes ModeName and StatusForm of section "Pos"; without a ModeName picks the USB receipt printer
  // (product 7007, else 7008, else the first device) from `devices`. `devices` must outlive the link.
  TPosLink(const TSdkConfig& config, TSharedDevices& devices, const TSdkLog& log);
  ~TPosLink() override;

  // One paper check: up to 3 times DLE EOT 4 and a read of 100 ms. 1 paper present (last byte 0x12),
  // 0 near end or out, -1 no answer.
  int CheckPaperStatus();

 private:
  TSharedDevices& FDevices;
  bool fReadPaperFlag = false;  // kept for the record; no behaviour depends on the three fields
  bool fShowFormFlag = false;
  uint64_t fGetTickCount = 0;
};

}  // namespace zel::printersdk
