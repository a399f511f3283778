// USB discovery through the platform layer (SetupAPI's printer interfaces on Windows, sysfs on Linux); the log
// lines keep their names.
#include "printersdk/usbdriver.h"

#include "printersdk/uLog.h"

namespace zel::printersdk {
namespace {

std::string Hex4(uint16_t v) {
  static const char* digits = "0123456789abcdef";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[i] = digits[v & 15];
  return s;
}

const platform::TUsbPrinter* FindProduct(const TUsbDeviceList& list, uint16_t product) {
  for (const auto& p : list.Items)
    if (p.VendorId == kZelVendorId && p.ProductId == product) return &p;
  return nullptr;
}

}  // namespace

std::string TUsbDeviceList::Text() const {
  std::string t;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i) t += "\r\n";
    t += Items[i].Path;
  }
  return t;
}

bool TUsbDeviceList::Contains(const platform::TUsbPrinter& p) const {
  for (const auto& q : Items)
    if (q.Path == p.Path && q.VendorId == p.VendorId && q.ProductId == p.ProductId && q.Serial == p.Serial &&
        q.UsbDevice == p.UsbDevice)
      return true;
  return false;
}

bool usbGetDevice(TUsbDeviceList& list, const std::string& sysfsRoot, const TSdkLog* log) {
  if (log) log->Write("usbGetDevice1");
  int seen = 0;
  auto found = platform::FindUsbPrinters(sysfsRoot, &seen);
  if (log) log->Write("usbGetDevice2:" + std::to_string(seen));
  if (log) log->Write("usbGetDevice3:28");  // the interface record's size, as the log has always shown it
  for (const auto& p : found) {
    // The path names the USB identity itself where the system puts it there; elsewhere the log adds it.
    std::string identity = "vid_" + Hex4(p.VendorId) + "&pid_" + Hex4(p.ProductId);
    if (log) log->Write("usbGetDevice:" + p.Path + (p.Path.find(identity) == std::string::npos ? " " + identity : ""));
    list.Items.push_back(p);
  }
  return !found.empty();
}

std::string FindLabelDevice(const TUsbDeviceList& list) {
  const auto* p = FindProduct(list, kLabelProductId);
  return p ? p->Path : std::string();
}

std::string FindPosDevice(const TUsbDeviceList& list) {
  const auto* p = FindProduct(list, kReceiptProductId);
  if (!p) p = FindProduct(list, kLabelProductId);
  if (!p && !list.Items.empty()) p = &list.Items.front();
  return p ? p->Path : std::string();
}

}  // namespace zel::printersdk
