// Fuzz target: the upgrade offer reply.
#include "tests/fuzz/cloud_api/uFuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunParser(data, size, [](const std::string& r) {
    zel::TUpgrdPackInfo u;
    (void)zel::fuzz::Client().JsonAnalForUpgrdPackReq(r, u);
  });
  return 0;
}
