// Fuzz target: the common reply check and the server-time reply fields.
#include "tests/fuzz/cloud_api/uFuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunParser(data, size, [](const std::string& r) { (void)zel::fuzz::Client().JsonAnalForCom(r); });
  zel::TJson j;
  if (zel::JsonTryParse(std::string(reinterpret_cast<const char*>(data), size), j)) {
    (void)zel::JsonGetInt(j, {"data", "time"});
    (void)zel::JsonGetStr(j, {"msg"});
    (void)zel::JsonToText(j);
  }
  return 0;
}
