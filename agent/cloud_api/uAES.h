// AES in CBC mode over byte strings (OpenSSL EVP without its padding): the key text is cut or zero-filled to the
// key size, and a final partial block is completed with zero bytes. Padding rules belong to the callers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

using TAESBuffer = std::array<uint8_t, 16>;

enum class TKeyBit { kb128 = 128, kb192 = 192, kb256 = 256 };

// The first 16 bytes of `text`, completed with zero bytes.
TAESBuffer MakeAESBuffer(std::string_view text);

class TAES {
 public:
  // Encrypts `source`; a final partial block is completed with zero bytes, an empty source gives no bytes.
  // Throws std::runtime_error when OpenSSL fails.
  static std::string EncryptAESStreamCBC(std::string_view source, std::string_view key, TKeyBit bits,
                                         const TAESBuffer& iv);
  // Decrypts `source`. Throws std::invalid_argument when its length is not a multiple of 16 and
  // std::runtime_error when OpenSSL fails.
  static std::string DecryptAESStreamCBC(std::string_view source, std::string_view key, TKeyBit bits,
                                         const TAESBuffer& iv);
};

}  // namespace zel
