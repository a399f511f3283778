// Decimal texts of the weighing module (weights, gravity) read exactly, without binary floating point.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

// value = (Negative ? -1 : 1) * Digits * 10^Exponent
struct TDecimal {
  bool Negative = false;
  std::string Digits;  // without leading zeros; empty for zero
  int Exponent = 0;
};

// A decimal text: blanks (space, tab) around it, an optional sign, digits with at most one point (at least one
// digit), an optional exponent ("e" or "E", optional sign, digits). Nullopt for anything else.
std::optional<TDecimal> ParseDecimal(std::string_view text);

// A decimal text times 10^decimals, truncated towards zero: exact, without binary rounding. Blanks around the
// text are allowed, as are a sign and an exponent. Nullopt when the text is not a number.
std::optional<int64_t> ScaledDecimal(std::string_view text, int decimals);

}  // namespace zel
