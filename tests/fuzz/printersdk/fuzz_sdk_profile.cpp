// Fuzz target: the printer library's settings file zelprintersdkconfig.ini, through its profile reader
// (TProfile) and the settings read from it (TSdkConfig::Read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "printersdk/uSdkConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::printersdk::TProfile profile;
  profile.LoadText(std::string(reinterpret_cast<const char*>(data), size));
  zel::printersdk::TSdkConfig config = zel::printersdk::TSdkConfig::Read(profile);
  for (const auto& [key, value] : profile.Section("Ports")) {
    // Every key the section lists reads back as the value listed.
    if (profile.ReadString("Ports", key, value + "x") != value) __builtin_trap();
  }
  (void)config;
  return 0;
}
