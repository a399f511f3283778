// Exact decimal reading: digits and an exponent, never a binary fraction.
#include "devices/uDecimal.h"

#include <algorithm>

#include "core/uText.h"

namespace zel {

std::optional<TDecimal> ParseDecimal(std::string_view t) {
  t = TrimView(t, " \t");
  TDecimal d;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.Negative = t[i++] == '-';
  int fraction = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      d.Digits += c;
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (d.Digits.empty()) return std::nullopt;
  d.Digits.erase(0, std::min(d.Digits.size(), d.Digits.find_first_not_of('0')));
  long exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negExp = t[i++] == '-';
    if (i >= t.size()) return std::nullopt;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      exp = std::min(exp * 10 + (t[i] - '0'), 100000L);
    }
    if (negExp) exp = -exp;
  }
  if (i != t.size()) return std::nullopt;
  d.Exponent = static_cast<int>(exp) - fraction;
  return d;
}

std::optional<int64_t> ScaledDecimal(std::string_view text, int decimals) {
  auto d = ParseDecimal(text);
  if (!d) return std::nullopt;
  constexpr int64_t kCap = int64_t(1) << 62;  // far beyond any weight or gravity; larger values saturate
  int shift = d->Exponent + decimals;
  std::string digits = d->Digits;
  if (shift < 0) {
    size_t drop = static_cast<size_t>(-shift);
    digits = drop >= digits.size() ? std::string() : digits.substr(0, digits.size() - drop);
    shift = 0;
  }
  int64_t v = 0;
  const int64_t saturated = d->Negative ? -kCap : kCap;
  for (char c : digits) {
    if (v >= kCap / 10) return saturated;
    v = v * 10 + (c - '0');
  }
  for (int k = 0; k < shift && v != 0; ++k) {
    if (v >= kCap / 10) return saturated;
    v *= 10;
  }
  return d->Negative ? -v : v;
}

}  // namespace zel
