// The MD5 of test data as the cloud announces it (hexadecimal), computed by OpenSSL rather than by the agent's
// own digest, so that a test compares the agent against an independent reckoning.
#pragma once
#include <openssl/evp.h>

#include <cstdio>
#include <string>

namespace zel::test {

inline std::string Md5Hex(const std::string& bytes, bool upper = false) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  std::string s;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, upper ? "%02X" : "%02x", d[i]);
    s += b;
  }
  return s;
}

}  // namespace zel::test
