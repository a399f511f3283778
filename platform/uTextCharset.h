// Decoding text that arrives in a named character set (an HTTP reply's "charset") into UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zel::platform {

// `bytes` in the character set `charset` (an IANA/iconv name, any letter case) as UTF-8; undecodable bytes
// become U+FFFD. nullopt when the character set is unknown here.
std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace zel::platform
