// USB printers through SetupAPI: the present interfaces of class GUID_DEVINTERFACE_USBPRINT, each one's device
// path read in the ANSI form. A path that does not start with "\\?\usb#vid_" is no USB printer of ours and is left
// out. The vendor, product and serial come from the path itself ("\\?\usb#vid_20d1&pid_7007#<serial>#{class}").
#include "platform/uUsbPrinters.h"

#include <windows.h>
#include <initguid.h>
#include <setupapi.h>
#include <usbprint.h>

#include <cstdlib>
#include <vector>

namespace zel::platform {
namespace {

uint16_t HexAfter(const std::string& path, const char* key) {
  auto pos = path.find(key);
  if (pos == std::string::npos) return 0;
  return static_cast<uint16_t>(std::strtoul(path.substr(pos + 4, 4).c_str(), nullptr, 16));
}

}  // namespace

std::vector<TUsbPrinter> FindUsbPrinters(const std::string& /*sysfsRoot*/, int* seen) {
  std::vector<TUsbPrinter> out;
  if (seen) *seen = 0;
  constexpr DWORD kFlags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;  // 0x12
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, kFlags);
  // The discovery log shows the set's handle as a number.
  if (seen) *seen = static_cast<int>(reinterpret_cast<intptr_t>(set));
  if (set == INVALID_HANDLE_VALUE) return out;
  for (DWORD index = 0; index <= 32767; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &iface)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<uint8_t> buf(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, &dev)) continue;
    TUsbPrinter p;
    p.Path = detail->DevicePath;
    if (p.Path.rfind("\\\\?\\usb#vid_", 0) != 0) continue;
    p.VendorId = HexAfter(p.Path, "vid_");
    p.ProductId = HexAfter(p.Path, "pid_");
    auto first = p.Path.find('#', 4);
    auto second = first == std::string::npos ? first : p.Path.find('#', first + 1);
    auto third = second == std::string::npos ? second : p.Path.find('#', second + 1);
    if (third != std::string::npos) p.Serial = p.Path.substr(second + 1, third - second - 1);
    char id[200];  // a device instance identifier has at most 200 characters
    if (SetupDiGetDeviceInstanceIdA(set, &dev, id, sizeof id, nullptr)) p.UsbDevice = id;
    p.Name = "USB" + std::to_string(index + 1);
    out.push_back(std::move(p));
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

}  // namespace zel::platform
