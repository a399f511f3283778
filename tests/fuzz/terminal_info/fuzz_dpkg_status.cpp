// Fuzz target: the dpkg status database as read for the installed-application list (ParseDpkgStatus).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "agent/terminal_info/uDpkgStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  zel::TAppInfoArr apps;
  zel::ParseDpkgStatus(in, apps);
  return 0;
}
