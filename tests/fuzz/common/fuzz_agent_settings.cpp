// Fuzz target: the agent's settings file, read with TAgentSettings::Load, which promises never to throw: a
// broken file or value gives the default and a warning.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/uAgentSettings.h"
#include "tests/fuzz/uFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = zel::fuzz::ScratchPath("fuzz_agent_settings.ini");
  zel::fuzz::WriteInput(file, data, size);
  zel::TAgentSettings s = zel::TAgentSettings::Load(file, "/opt/zel/", /*create=*/false);
  (void)s;
  return 0;
}
