// USB printer-class devices of this machine, as the system's device records list them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::platform {

struct TUsbPrinter {
  std::string Path;       // the device to open
  std::string Name;       // the system's name of the printer device, e.g. lp0
  std::string UsbDevice;  // the system's record of the USB device above the printer interface
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::string Serial;     // may be empty
};

// Lists the printers of the device records under `sysfsRoot` (a folder laid out as the system's own; tests
// give another) in name order (lp2 before lp10); entries without a USB device above them are left out.
// `seen` receives the figure the discovery log shows: the device-information set's handle on Windows (which
// lists interfaces, not folders: `sysfsRoot` is not used there), the number of printer entries looked at
// elsewhere. Never throws.
std::vector<TUsbPrinter> FindUsbPrinters(const std::string& sysfsRoot, int* seen = nullptr);

}  // namespace zel::platform
