// Device reading: until the device clients exist every device reports that it cannot be opened.
#include "devices/uDeviceReading.h"

namespace zel {

std::unique_ptr<TDeviceReader> CreateDeviceReader(const platform::TPortMap&) {
  return std::make_unique<TUnavailableDeviceReader>();
}

}  // namespace zel
