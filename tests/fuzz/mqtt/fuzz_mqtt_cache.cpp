// Fuzz target: the reader of cache files, which may be damaged or written by anyone with access to the folder.
#include <cstddef>
#include <cstdint>

#include "agent/mqtt/MQTTCache.h"

using namespace zel::mqtt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytes content(data, data + size);
  auto entry = DecodeCacheFile(content);
  if (entry) {
    // Whatever is accepted writes back to the same bytes and is one resendable packet.
    if (EncodeCacheFile(*entry) != content) __builtin_trap();
    if (!IsResendablePacket(entry->Bytes)) __builtin_trap();
  }
  return 0;
}
