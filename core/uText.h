// Text tools every layer uses: trimming, whole-number conversion with one error text, comparison without case.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zel {

// Blanks of line-oriented tool output and settings: space, tab, CR, LF.
inline constexpr std::string_view kBlanks = " \t\r\n";
// Everything isspace() counts in the C locale (blanks plus vertical tab and form feed).
inline constexpr std::string_view kCSpaces = " \t\n\v\f\r";

// `text` without the characters of `blanks` at both ends.
std::string Trim(std::string_view text, std::string_view blanks = kBlanks);
// The same as a view into `text`, for readers that must not copy.
std::string_view TrimView(std::string_view text, std::string_view blanks = kBlanks);
// `text` without the characters of `blanks` at its end only (a line whose leading blanks are data).
std::string TrimEnd(std::string_view text, std::string_view blanks = kBlanks);

// The error of a text that is no whole number: std::invalid_argument("'<text>' is not a valid integer value").
std::invalid_argument NotAnInteger(std::string_view text);

// A whole number: an optional sign and decimal digits, nothing else (no blanks), within the result's range.
// Anything else throws NotAnInteger(text).
int64_t StrToInt64(std::string_view text);
int32_t StrToInt(std::string_view text);

// Equal when compared without regard to the case of ASCII letters (command words, hexadecimal digests).
bool SameText(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigit(char c);

}  // namespace zel
