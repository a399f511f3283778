// The cloud side of the Open API cipher, written apart from the terminal's: AES-128-CBC through OpenSSL with the
// padding counted in bytes and OpenSSL's own Base64. It checks the terminals' tokens and enciphers link data.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zel::devcloud {

class TCloudCipher {
 public:
  // `key` and `iv`: 16-character texts; shorter ones are completed with zero bytes.
  TCloudCipher(std::string_view key, std::string_view iv);
  // PKCS#7 padding, Base64 on one line.
  std::string Encrypt(std::string_view plain) const;
  // Base64 (any white space ignored), AES, then the trailing block fill (zero bytes) and the padding removed;
  // nullopt when any step fails.
  std::optional<std::string> Decrypt(std::string_view text) const;

 private:
  unsigned char FKey[16] = {};
  unsigned char FIV[16] = {};
};

}  // namespace zel::devcloud
