// Text tools without locale dependence.
#include "core/uText.h"

#include <charconv>

namespace zel {

std::string_view TrimView(std::string_view text, std::string_view blanks) {
  size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(blanks);
  return text.substr(b, e - b + 1);
}

std::string Trim(std::string_view text, std::string_view blanks) { return std::string(TrimView(text, blanks)); }

std::string TrimEnd(std::string_view text, std::string_view blanks) {
  size_t e = text.find_last_not_of(blanks);
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::invalid_argument NotAnInteger(std::string_view text) {
  return std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

std::optional<TWholeNumber> TakeWholeNumber(std::string_view& text, int base, bool signAllowed) {
  std::string_view rest = text;
  TWholeNumber w;
  if (signAllowed && !rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    w.Negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // from_chars takes neither a plus sign nor a blank first; a second sign ("+-5") stays an error with it.
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), w.Magnitude, base);
  if (ec != std::errc()) return std::nullopt;
  text = rest.substr(static_cast<size_t>(end - rest.data()));
  return w;
}

int64_t StrToInt64(std::string_view text) {
  if (auto v = TryStrToInt<int64_t>(text)) return *v;
  throw NotAnInteger(text);
}

int32_t StrToInt(std::string_view text) {
  if (auto v = TryStrToInt<int32_t>(text)) return *v;
  throw NotAnInteger(text);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto la = static_cast<unsigned char>(a[i]), lb = static_cast<unsigned char>(b[i]);
    if (la >= 'A' && la <= 'Z') la += 32;
    if (lb >= 'A' && lb <= 'Z') lb += 32;
    if (la != lb) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zel
