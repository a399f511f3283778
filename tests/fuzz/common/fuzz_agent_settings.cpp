// Fuzz target: the agent's settings file, read with TAgentSettings::Load, which promises never to throw: a
// broken file or value gives the default and a warning.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "common/uAgentSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/fuzz_agent_settings." + std::to_string(getpid()) + ".ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zel::TAgentSettings s = zel::TAgentSettings::Load(file, "/opt/zel/", /*create=*/false);
  (void)s;
  return 0;
}
