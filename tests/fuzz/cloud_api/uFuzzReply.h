// Shared harness of the reply-parser fuzz targets: a client with fixed settings and the one exception the
// parsers are allowed to raise (a reply that is valid JSON but not an object, which the calling query logs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "agent/cloud_api/uHttpOpenApi.h"

namespace zel::fuzz {

inline THttpOpenApi& Client() {
  static THttpOpenApi* api = [] {
    TAgentSettings s;
    s.BaseUrl = "https://127.0.0.1:9";
    s.Key = "0123456789abcdef";
    s.IV = "fedcba9876543210";
    return new THttpOpenApi(s);
  }();
  return *api;
}

template <class F>
void RunParser(const uint8_t* data, size_t size, F&& parse) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  try {
    parse(reply);
  } catch (const std::runtime_error&) {
    // the documented "not an object" case
  }
}

}  // namespace zel::fuzz
