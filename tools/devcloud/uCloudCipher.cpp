// Cloud cipher over OpenSSL EVP (padding and Base64 by OpenSSL where it can do them).
#include "tools/devcloud/uCloudCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace zel::devcloud {
namespace {

struct TCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<std::string> Crypt(const unsigned char* key, const unsigned char* iv, std::string_view in, bool enc,
                                 bool padding) {
  std::unique_ptr<EVP_CIPHER_CTX, TCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, enc ? 1 : 0) != 1) return {};
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  std::string out(in.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
    return {};
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

TCloudCipher::TCloudCipher(std::string_view key, std::string_view iv) {
  std::copy_n(key.begin(), std::min<size_t>(key.size(), 16), FKey);
  std::copy_n(iv.begin(), std::min<size_t>(iv.size(), 16), FIV);
}

std::string TCloudCipher::Encrypt(std::string_view plain) const {
  auto c = Crypt(FKey, FIV, plain, true, true);
  if (!c) return {};
  std::string out(4 * ((c->size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(c->data()), static_cast<int>(c->size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> TCloudCipher::Decrypt(std::string_view text) const {
  std::string b64;
  for (char ch : text)
    if (ch != '\r' && ch != '\n' && ch != ' ' && ch != '\t') b64 += ch;
  if (b64.empty() || b64.size() % 4 != 0) return {};
  std::string raw(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock keeps the bytes that stand for "=" padding; drop them.
  size_t len = static_cast<size_t>(n);
  if (b64.size() >= 1 && b64[b64.size() - 1] == '=') --len;
  if (b64.size() >= 2 && b64[b64.size() - 2] == '=') --len;
  raw.resize(len);
  if (raw.empty() || raw.size() % 16 != 0) return {};
  auto plain = Crypt(FKey, FIV, raw, false, false);
  if (!plain) return {};
  // A terminal completes a last block that its padding left short with zero bytes.
  size_t zeros = 0;
  while (zeros < 15 && zeros < plain->size() && (*plain)[plain->size() - 1 - zeros] == '\0') ++zeros;
  plain->resize(plain->size() - zeros);
  if (plain->empty()) return {};
  const auto pad = static_cast<unsigned char>(plain->back());
  if (pad < 1 || pad > 16 || pad > plain->size()) return {};
  for (size_t i = plain->size() - pad; i < plain->size(); ++i)
    if (static_cast<unsigned char>((*plain)[i]) != pad) return {};
  plain->resize(plain->size() - pad);
  return plain;
}

}  // namespace zel::devcloud
