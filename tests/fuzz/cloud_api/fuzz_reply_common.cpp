// Fuzz target: the common reply check, the server-time reply (GetServiceTime's parser) and the JSON writer.
#include "tests/fuzz/cloud_api/uFuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::fuzz::RunParser(data, size, [](const std::string& r) { (void)zel::fuzz::Client().JsonAnalForCom(r); });
  zel::fuzz::RunParser(data, size, [](const std::string& r) { (void)zel::THttpOpenApi::ServiceTimeOfReply(r); });
  zel::TJson j;
  if (zel::JsonTryParse(std::string(reinterpret_cast<const char*>(data), size), j)) (void)zel::JsonToText(j);
  return 0;
}
