// The Open API text cipher: AES-128-CBC under a shared key and initialisation vector, padded on UTF-16
// characters, written as Base64 with 76-character lines. Used for the request token, the MQTT will message and
// the MQTT link data of the cloud.
#pragma once
#include <string>
#include <string_view>

#include "agent/cloud_api/uAES.h"

namespace zel {

// The MQTT will topic the will key is made from.
inline constexpr const char* kMqttWillTopic = "equipment_active_publish_v1";

// `AsValue` padded with n characters of code n (n = 16 - length mod 16, length in UTF-16 code units), as UTF-8,
// enciphered with the first 16 bytes of `AsKey` (zero-filled) and `AsIV`, in Base64 with a CR LF after every 76
// characters. Empty for an empty value. Throws std::runtime_error when OpenSSL fails.
std::string EncryptContext(std::string_view AsValue, std::string_view AsKey, const TAESBuffer& AsIV);
// The inverse: Base64 (line breaks ignored), AES-128-CBC, then as many characters removed as the code of the
// last one says. Empty on any failure (bad Base64, a length that is not a multiple of 16, a padding count not
// smaller than the text). Never throws, never logs.
std::string DecryptContext(std::string_view AsValue, std::string_view AsKey, const TAESBuffer& AsIV);
// The 16 lower-case hexadecimal digits at positions 9 to 24 of the MD5 of the will topic. Made on demand, never
// stored.
std::string WillKey();

}  // namespace zel
