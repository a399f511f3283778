// Fuzz target: the storage-token reply and the masking of its token for the log.
#include "tests/fuzz/cloud_api/uFuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunParser(data, size, [](const std::string& r) {
    zel::TQiniuInfo q;
    (void)zel::fuzz::Client().JsonAnalForQiniuTokenReq(r, q);
    (void)zel::THttpOpenApi::MaskSecrets(r);
  });
  return 0;
}
