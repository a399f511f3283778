// Text tools every layer uses: trimming, whole-number conversion with one error text, comparison without case.
#pragma once
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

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

// The one reader of whole numbers. A whole number is an optional sign and digits of `base` (2 to 36; either case
// for the letter digits; no "0x" prefix, no blanks), within the range of T. An unsigned T reads digits only (no
// sign at all): counts and sizes from files and headers, where "-4" or "+4" is not a count.

// The sign and size of the whole number at the front of `text`, and what follows it in `text`; nullopt (and
// `text` unchanged) when no digit comes first or the size has more than 64 bits.
struct TWholeNumber {
  bool Negative = false;
  uint64_t Magnitude = 0;
};
std::optional<TWholeNumber> TakeWholeNumber(std::string_view& text, int base, bool signAllowed);

// The whole number at the front of `text`, which moves past it; what follows is left to the caller ("6.1.0-18",
// "1234 kB"). nullopt (and `text` unchanged) when none comes first or it lies outside T.
template <std::integral T>
std::optional<T> TakeInt(std::string_view& text, int base = 10) {
  std::string_view rest = text;
  auto w = TakeWholeNumber(rest, base, std::is_signed_v<T>);
  if (!w) return std::nullopt;
  T value{};
  if constexpr (std::is_signed_v<T>) {
    // The size of T's minimum, and a negative value, computed without overflow: -(min + 1) + 1.
    const uint64_t limit = w->Negative ? static_cast<uint64_t>(-(std::numeric_limits<T>::min() + 1)) + 1
                                       : static_cast<uint64_t>(std::numeric_limits<T>::max());
    if (w->Magnitude > limit) return std::nullopt;
    value = !w->Negative       ? static_cast<T>(w->Magnitude)
            : w->Magnitude == 0 ? T(0)
                                : static_cast<T>(-static_cast<T>(w->Magnitude - 1) - 1);
  } else {
    if (w->Magnitude > std::numeric_limits<T>::max()) return std::nullopt;
    value = static_cast<T>(w->Magnitude);
  }
  text = rest;
  return value;
}

// `text` as a whole number and nothing else; nullopt when it is none or lies outside T.
template <std::integral T>
std::optional<T> TryStrToInt(std::string_view text, int base = 10) {
  auto v = TakeInt<T>(text, base);
  if (!v || !text.empty()) return std::nullopt;
  return v;
}

// The same in decimal, throwing NotAnInteger(text) for anything else.
int64_t StrToInt64(std::string_view text);
int32_t StrToInt(std::string_view text);

// Equal when compared without regard to the case of ASCII letters (command words, hexadecimal digests).
bool SameText(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigit(char c);

}  // namespace zel
