// Fuzz target: any byte string as the tail of an archive; the reader either lists entries or throws.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/uZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& e : zel::ReadCentralDirectory(bytes, 0)) (void)zel::ZipEntryNameFault(e.Name);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
