// Fuzz target: both readers of the network manager's terse output: the WLAN scan (ParseWifiList, whose signals
// the agent then reads, refusing one that is not a whole number with the std::invalid_argument of the integer
// reader) and the device-to-connection lines (ParseConnectionNames). The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "agent/terminal_info/uEquipInfo.h"
#include "platform/linux/uNetworkManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    (void)zel::platform::ParseConnectionNames(output);
  } else {
    zel::TWlanInfoArr arr;
    try {
      zel::TEquipInfoClass::AddAccessPoints(zel::platform::ParseWifiList(output), arr);
    } catch (const std::invalid_argument&) {
      // the documented refusal of a bad signal
    }
  }
  return 0;
}
