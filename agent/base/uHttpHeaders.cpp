#include "agent/base/uHttpHeaders.h"

#include <cctype>

#include "core/uText.h"

namespace zel {
namespace {

// A run of decimal digits at `pos` that fits in 63 bits; moves `pos` past it.
std::optional<int64_t> Decimal(std::string_view s, size_t& pos) {
  std::string_view rest = s.substr(pos);
  auto v = TakeInt<uint64_t>(rest);
  if (!v || *v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  pos = s.size() - rest.size();
  return static_cast<int64_t>(*v);
}

}  // namespace

bool THttpHeaders::Take(std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {
    FHeaders.clear();
    FStatus = 0;
    const size_t sp = line.find(' ');
    // "HTTP/1.1 206 Partial Content": exactly three digits after the first space.
    const std::string_view code = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    std::string_view rest = code;
    if (auto status = TakeInt<uint16_t>(rest); status && code.size() - rest.size() == 3) FStatus = *status;
    return false;
  }
  const std::string_view t = TrimView(line);
  if (t.empty()) return true;
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  std::string name(TrimView(t.substr(0, colon)));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FHeaders[name] = std::string(TrimView(t.substr(colon + 1)));
  return false;
}

std::string THttpHeaders::Get(const std::string& lowerName) const {
  auto it = FHeaders.find(lowerName);
  return it == FHeaders.end() ? std::string() : it->second;
}

std::optional<TContentRange> ParseContentRange(std::string_view value) {
  std::string_view s = TrimView(value);
  constexpr std::string_view kUnit = "bytes";
  if (s.size() <= kUnit.size() || !SameText(s.substr(0, kUnit.size()), kUnit))
    return std::nullopt;
  size_t pos = kUnit.size();
  if (s[pos] != ' ') return std::nullopt;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  TContentRange r;
  auto start = Decimal(s, pos);
  if (!start || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto end = Decimal(s, pos);
  if (!end || pos >= s.size() || s[pos++] != '/') return std::nullopt;
  r.Start = *start;
  r.End = *end;
  if (pos < s.size() && s[pos] == '*' && pos + 1 == s.size()) {
    r.Total = -1;
  } else {
    auto total = Decimal(s, pos);
    if (!total || pos != s.size()) return std::nullopt;
    r.Total = *total;
  }
  if (r.End < r.Start) return std::nullopt;
  if (r.Total >= 0 && r.End >= r.Total) return std::nullopt;
  return r;
}

}  // namespace zel
