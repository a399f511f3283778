// Fuzz target: the MQTT link reply. The first byte chooses whether the rest is the whole reply or the clear
// link data that a well-formed reply carries enciphered, so the parser behind the cipher is reached as well.
#include "agent/cloud_api/uOpenApiCipher.h"
#include "tests/fuzz/cloud_api/uFuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string reply = rest;
  if (data[0] & 1) {
    zel::TJson r = {{"code", 200},
                    {"data", {{"link_info", zel::EncryptContext(rest, "0123456789abcdef",
                                                                zel::MakeAESBuffer("fedcba9876543210"))}}}};
    reply = zel::JsonToText(r);
  }
  zel::fuzz::RunParser(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), [](const std::string& r) {
    zel::TMqttInfo m;
    (void)zel::fuzz::Client().JsonAnalForMqttInfoReq(r, m);
  });
  (void)zel::DecryptContext(rest, "0123456789abcdef", zel::MakeAESBuffer("fedcba9876543210"));
  return 0;
}
