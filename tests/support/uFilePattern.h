// Files of a position-dependent pattern, the same as the development cloud's pattern files: any byte written
// at a wrong place, twice or not at all shows in a comparison.
#pragma once
#include <cstdint>
#include <string>

namespace zel::test {

inline char PatternByte(uint64_t i) {
  uint64_t x = i * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<char>(x & 0xFF);
}

inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = PatternByte(i);
  return s;
}

}  // namespace zel::test
