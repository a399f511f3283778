// AES-CBC through OpenSSL EVP with padding switched off; the zero completion of the last block is ours.
#include "agent/cloud_api/uAES.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zel {
namespace {

const EVP_CIPHER* CipherFor(TKeyBit bits) {
  switch (bits) {
    case TKeyBit::kb192:
      return EVP_aes_192_cbc();
    case TKeyBit::kb256:
      return EVP_aes_256_cbc();
    default:
      return EVP_aes_128_cbc();
  }
}

std::string KeyBytes(std::string_view key, TKeyBit bits) {
  std::string k(static_cast<size_t>(bits) / 8, '\0');
  k.replace(0, std::min(key.size(), k.size()), key.substr(0, k.size()));
  return k;
}

struct TCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::string Run(std::string_view data, std::string_view key, TKeyBit bits, const TAESBuffer& iv, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, TCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("AES: no cipher context");
  const std::string k = KeyBytes(key, bits);
  if (EVP_CipherInit_ex(ctx.get(), CipherFor(bits), nullptr, reinterpret_cast<const unsigned char*>(k.data()),
                        iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    throw std::runtime_error("AES: cipher initialisation failed");
  std::string out(data.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The input is processed in slices that fit an int, whatever its size.
  size_t done = 0;
  size_t written = 0;
  while (done < data.size()) {
    const size_t slice = std::min<size_t>(data.size() - done, 1u << 30);
    if (EVP_CipherUpdate(ctx.get(), o + written, &n1, reinterpret_cast<const unsigned char*>(data.data() + done),
                         static_cast<int>(slice)) != 1)
      throw std::runtime_error("AES: cipher update failed");
    done += slice;
    written += static_cast<size_t>(n1);
  }
  if (EVP_CipherFinal_ex(ctx.get(), o + written, &n2) != 1) throw std::runtime_error("AES: cipher final failed");
  out.resize(written + static_cast<size_t>(n2));
  return out;
}

}  // namespace

TAESBuffer MakeAESBuffer(std::string_view text) {
  TAESBuffer b{};
  for (size_t i = 0; i < b.size() && i < text.size(); ++i) b[i] = static_cast<uint8_t>(text[i]);
  return b;
}

std::string TAES::EncryptAESStreamCBC(std::string_view source, std::string_view key, TKeyBit bits,
                                      const TAESBuffer& iv) {
  if (source.empty()) return {};
  std::string block(source);
  if (block.size() % 16 != 0) block.append(16 - block.size() % 16, '\0');
  return Run(block, key, bits, iv, true);
}

std::string TAES::DecryptAESStreamCBC(std::string_view source, std::string_view key, TKeyBit bits,
                                      const TAESBuffer& iv) {
  if (source.size() % 16 != 0) throw std::invalid_argument("AES: cipher length is not a multiple of 16");
  if (source.empty()) return {};
  return Run(source, key, bits, iv, false);
}

}  // namespace zel
