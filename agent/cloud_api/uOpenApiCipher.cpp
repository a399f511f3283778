// The Open API text cipher. The padding counts UTF-16 code units but enciphers UTF-8 bytes, so a text beyond
// ASCII leaves a partial block that the AES layer completes with zero bytes.
#include "agent/cloud_api/uOpenApiCipher.h"

#include <exception>

#include "agent/cloud_api/uBase64.h"
#include "agent/base/uSysHelpers.h"
#include "core/uUtf16.h"

namespace zel {

std::string EncryptContext(std::string_view AsValue, std::string_view AsKey, const TAESBuffer& AsIV) {
  if (AsValue.empty()) return {};
  const size_t n = 16 - Utf16Length(AsValue) % 16;
  std::string padded(AsValue);
  padded.append(n, static_cast<char>(n));
  return Base64Encode(TAES::EncryptAESStreamCBC(padded, AsKey, TKeyBit::kb128, AsIV), 76);
}

std::string DecryptContext(std::string_view AsValue, std::string_view AsKey, const TAESBuffer& AsIV) {
  try {
    auto cipher = Base64Decode(AsValue);
    if (!cipher || cipher->empty() || cipher->size() % 16 != 0) return {};
    std::string plain = TAES::DecryptAESStreamCBC(*cipher, AsKey, TKeyBit::kb128, AsIV);
    // The zero bytes that completed the last block of a text beyond ASCII are not part of it; without this the
    // cipher could not read back its own tokens.
    size_t zeros = 0;
    while (zeros < 15 && zeros < plain.size() && plain[plain.size() - 1 - zeros] == '\0') ++zeros;
    if (zeros > 0 && zeros < plain.size() && static_cast<unsigned char>(plain[plain.size() - 1 - zeros]) <= 16 &&
        plain[plain.size() - 1 - zeros] != '\0')
      plain.resize(plain.size() - zeros);
    std::u16string text = Utf8ToUtf16(plain);
    if (text.empty()) return {};
    const size_t c = text.back();
    if (c >= text.size()) return {};
    text.resize(text.size() - c);
    return Utf16ToUtf8(text);
  } catch (const std::exception&) {
    return {};
  }
}

std::string WillKey() { return StrMD5_16(kMqttWillTopic, false); }

}  // namespace zel
