// Fuzz target: profile files (TIniFile), which anyone with access to the configuration folder may have edited.
// The content is written to a scratch file and read back; every key of the sections asked for is read. Inputs
// starting with '#' also write a value, which must read back unchanged from a fresh reader (a write syncs the
// file to disk, so it is kept to a share of the inputs).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/uIniFile.h"
#include "tests/fuzz/uFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = zel::fuzz::ScratchPath("fuzz_ini_file.ini");
  zel::fuzz::WriteInput(file, data, size);
  const std::string section = "Sdk";
  const bool write = size > 0 && data[0] == '#';
  {
    zel::TIniFile ini(file);
    for (const char* s : {"", "Sdk", "OpenApi", "Drives", "a"}) {
      for (const std::string& key : ini.ReadSection(s)) {
        (void)ini.ReadString(s, key, "default");
        if (!ini.ValueExists(s, key)) __builtin_trap();
      }
    }
    if (!write) return 0;
    ini.WriteString(section, "Fuzz", "value = kept");
  }
  zel::TIniFile again(file);
  if (again.ReadString(section, "Fuzz", "") != "value = kept") __builtin_trap();
  return 0;
}
