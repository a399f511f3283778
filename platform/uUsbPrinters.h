// USB printer-class devices of this machine, found through sysfs (class usbmisc, entries lp*).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::platform {

struct TUsbPrinter {
  std::string Path;       // device node, e.g. /dev/usb/lp0
  std::string Name;       // sysfs entry name, e.g. lp0
  std::string UsbDevice;  // sysfs folder of the USB device above the printer interface
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::string Serial;     // may be empty
};

// Lists the printers under `<sysfsRoot>/class/usbmisc/lp*` in name order (lp2 before lp10). Each entry's
// node is "/dev/" + DEVNAME of its uevent file (else /dev/usb/<name>); entries without a USB device above
// them (no idVendor) are left out. `seen` receives the number of lp* entries looked at. Never throws.
std::vector<TUsbPrinter> FindUsbPrinters(const std::string& sysfsRoot, int* seen = nullptr);

}  // namespace zel::platform
