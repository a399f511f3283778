// Base64 (RFC 4648 alphabet, "=" padding) as the Open API writes it: a CR LF after every full line.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

// Encodes `bytes`; with `lineLength` > 0 a CR LF separates every `lineLength` characters from the next ones
// (none after the last line).
std::string Base64Encode(std::string_view bytes, size_t lineLength = 76);
// Decodes `text`; CR, LF, blanks and tabs are ignored, the final "=" padding may be missing. nullopt when any
// other character is not of the alphabet or the text cannot be Base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace zel
