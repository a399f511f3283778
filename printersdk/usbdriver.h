// USB printer discovery for the links: the device list shared by both links and the choice of the label
// and receipt printer among the devices found.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uUsbPrinters.h"

namespace zel::printersdk {

class TSdkLog;

constexpr uint16_t kZelVendorId = 0x20D1;
constexpr uint16_t kReceiptProductId = 0x7007;
constexpr uint16_t kLabelProductId = 0x7008;

// Device paths found by discovery, in the order found; a second discovery appends again.
struct TUsbDeviceList {
  std::vector<platform::TUsbPrinter> Items;
  bool Empty() const { return Items.empty(); }
  // The paths joined with CR LF, without a line break after the last.
  std::string Text() const;
  // True when an entry with the same path and USB identity is in the list.
  bool Contains(const platform::TUsbPrinter& p) const;
};

// Runs one discovery under `sysfsRoot`, appends every printer found to `list` and logs each step to `log`
// (may be null). True when it added a device.
bool usbGetDevice(TUsbDeviceList& list, const std::string& sysfsRoot, const TSdkLog* log);

// The label printer: vendor 20d1, product 7008. Empty when there is none.
std::string FindLabelDevice(const TUsbDeviceList& list);
// The receipt printer: product 7007, else 7008, else the first device. Empty when the list is empty.
std::string FindPosDevice(const TUsbDeviceList& list);

}  // namespace zel::printersdk
