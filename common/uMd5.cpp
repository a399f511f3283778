// MD5 over OpenSSL's EVP interface.
#include "common/uMd5.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace zel {
namespace {

std::string Hex(const unsigned char* md, unsigned n, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out += d[md[i] >> 4];
    out += d[md[i] & 15];
  }
  return out;
}

}  // namespace

std::string Md5Hex(const std::string& bytes, bool upper) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 failed");
  return Hex(md, n, upper);
}

std::string Md5HexOfFile(const std::string& path, bool upper) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open file " + path);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 failed");
  char buf[65536];
  while (f) {
    f.read(buf, sizeof buf);
    if (f.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(f.gcount()));
  }
  bool bad = f.bad();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &n);
  if (bad) throw std::runtime_error("cannot read file " + path);
  return Hex(md, n, upper);
}

}  // namespace zel
