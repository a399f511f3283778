// Shapes of the report fields the terminal information tests check, and the ramp the brightness command writes.
#pragma once

#include <sstream>
#include <string>

#include "platform/uDisplay.h"

namespace zel::test {

// Text shapes of the report fields (std::regex trips a false warning of GCC 12 under the sanitizers).
inline bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}
// "#0.00": digits, a point, exactly two digits.
inline bool IsTwoDecimals(const std::string& s) {
  auto dot = s.find('.');
  return dot != std::string::npos && AllDigits(s.substr(0, dot)) && s.size() - dot == 3 && AllDigits(s.substr(dot + 1));
}
inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
inline bool IsGiB(const std::string& s) { return EndsWith(s, "GB") && IsTwoDecimals(s.substr(0, s.size() - 2)); }
inline bool IsDottedQuad(const std::string& s) {
  std::istringstream in(s);
  std::string part;
  int n = 0;
  while (std::getline(in, part, '.')) {
    if (!AllDigits(part)) return false;
    ++n;
  }
  return n == 4 && !s.empty() && s.back() != '.';
}
// Upper-case hexadecimal pairs joined by '-'.
inline bool IsMacText(const std::string& s) {
  if (s.size() % 3 != 2) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i % 3 == 2 ? c != '-' : !hex) return false;
  }
  return true;
}

// The ramp the brightness command writes: entry i = min(i x (level + 128), 65535) on every channel.
inline platform::TGammaRamp BrightnessRamp(int level) {
  platform::TGammaRamp r;
  for (size_t i = 0; i < platform::TGammaRamp::kSize; ++i) {
    long v = static_cast<long>(i) * (level + 128);
    auto e = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    r.Red.push_back(e);
    r.Green.push_back(e);
    r.Blue.push_back(e);
  }
  return r;
}

}  // namespace zel::test
