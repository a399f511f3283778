// Fuzz target: the custom resource (wallpaper) reply.
#include "tests/fuzz/cloud_api/uFuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunParser(data, size, [](const std::string& r) {
    zel::TWallpaperInfo w;
    (void)zel::fuzz::Client().JsonAnalForSourReq(r, w);
  });
  return 0;
}
