// Thin wrappers over the label printer exports.
#include "devices/ulabelPrinterLink.h"

#include <algorithm>

#include "common/uSafeCall.h"

namespace zel {

bool LabelPrinterInit() {
  return SafeCall("LabelPrinterInit: ", false, [] { return zelLabelPrinterOpen() != 0; });
}

void LabelPrinterClose() {
  SafeRun("LabelPrinterInit: ", [] { zelLabelPrinterClose(); });
}

int LabelPrinterGetStatus() {
  return SafeCall("LabelPrinterGetStatus: ", -1, [] { return static_cast<int>(zelLabelPrinterStatus()); });
}

bool LabelPrinterWrite(const std::vector<uint8_t>& data, int /*timeout*/) {
  return SafeCall("LabelPrinterWrite: ", false, [&] {
    if (data.empty()) return false;
    return zelLabelPrinterWrite(data.data(), static_cast<int32_t>(data.size())) == 1;
  });
}

bool LabelPrinterRead(std::vector<uint8_t>& data, int timeout) {
  return SafeCall("LabelPrinterRead: ", false, [&] {
    constexpr int32_t kSize = 2000;
    data.assign(kSize, 0);
    int32_t n = zelLabelPrinterRead(data.data(), kSize, timeout);
    data.resize(n > 0 ? static_cast<size_t>(std::min(n, kSize)) : 0);
    return n > 0;
  });
}

}  // namespace zel
