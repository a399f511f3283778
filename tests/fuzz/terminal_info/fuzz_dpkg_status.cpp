// Fuzz target: the dpkg status database as read for the installed-application list (ParseDpkgStatus).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/uDpkgStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<zel::platform::TInstalledApp> apps;
  zel::platform::ParseDpkgStatus(in, apps);
  return 0;
}
