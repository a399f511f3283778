// Character counting as the terminal's texts count them: in UTF-16 code units.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

// Number of UTF-16 code units of a UTF-8 text (a character beyond U+FFFF counts two).
size_t Utf16Length(std::string_view utf8);
// UTF-8 <-> UTF-16 (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The first `count` UTF-16 code units of a UTF-8 text (never splitting a character).
std::string Utf16Left(std::string_view utf8, size_t count);

}  // namespace zel
