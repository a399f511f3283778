// The label printer exports of zelprintersdk that the clients import, and the thin wrappers over them that
// catch and log their own errors.
#pragma once
#include <cstdint>
#include <vector>

#include "printersdk/include/zelprintersdk.h"

namespace zel {

// zelLabelPrinterOpen; true when it answers non-zero.
bool LabelPrinterInit();
void LabelPrinterClose();
// zelLabelPrinterStatus: -1 no answer, 0..7 the printer's state.
int LabelPrinterGetStatus();
// Writes the whole array; false for an empty one. `timeout` is not used.
bool LabelPrinterWrite(const std::vector<uint8_t>& data, int timeout);
// Reads at most 2000 bytes within `timeout` ms into `data`, sized to what arrived (empty after a time-out).
bool LabelPrinterRead(std::vector<uint8_t>& data, int timeout);

}  // namespace zel
