// The one reader of day names, shared by the programs' log and the printer library's log.
#include "core/uDayName.h"

namespace zel {
namespace {

bool ReadNumber(std::string_view& s, size_t minDigits, size_t maxDigits, int& out) {
  size_t n = 0;
  out = 0;
  while (n < s.size() && n < maxDigits && s[n] >= '0' && s[n] <= '9') out = out * 10 + (s[n++] - '0');
  if (n < minDigits) return false;
  s.remove_prefix(n);
  return true;
}

}  // namespace

bool ParseDayName(std::string_view text, std::time_t& midnight) {
  int y = 0, m = 0, d = 0;
  std::string_view s = text;
  if (!ReadNumber(s, 4, 4, y) || s.empty() || s[0] != '_') return false;
  s.remove_prefix(1);
  if (!ReadNumber(s, 1, 2, m) || s.empty() || s[0] != '_') return false;
  s.remove_prefix(1);
  if (!ReadNumber(s, 1, 2, d) || !s.empty()) return false;
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  midnight = t;
  return true;
}

}  // namespace zel
