// Fuzz target: the checks of outside zip archives before anything is unpacked: the central-directory reader
// (ReadCentralDirectory, which refuses a damaged directory with std::runtime_error) and the entry-name check
// (ZipEntryNameFault) on every name it returns. After the first byte the input is the archive's tail; the first
// byte says how far into the file the tail starts (in units of 64 bytes).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/uZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t offset = uint64_t(data[0]) * 64;
  const std::string tail(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    for (const zel::TZipCentralEntry& e : zel::ReadCentralDirectory(tail, offset)) (void)zel::ZipEntryNameFault(e.Name);
  } catch (const std::runtime_error&) {
    // the documented refusal of a damaged directory
  }
  return 0;
}
