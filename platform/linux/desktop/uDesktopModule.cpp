// The entry of libzeldesktop.so, which programs load when they first need the display or the desktop.
#include "platform/linux/desktop/uDesktopParts.h"
#include "platform/uPlatformModules.h"

extern "C" __attribute__((visibility("default"))) const zel::platform::TDesktopModule* ZelDesktopModule() {
  static const zel::platform::TDesktopModule table{zel::platform::kPlatformModuleVersion,
                                                   &zel::platform::OpenX11Display, &zel::platform::StartGtkDesktop};
  return &table;
}
