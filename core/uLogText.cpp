// Outside text for log lines: UTF-8 checking and the head-plus-length cut.
#include "core/uLogText.h"

#include <algorithm>

namespace zel {
namespace {

bool Cont(std::string_view s, size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `i`, or 0 when there is none.
size_t SequenceAt(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return Cont(s, i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!Cont(s, i + 1) || !Cont(s, i + 2)) return 0;
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && d < 0xA0) return 0;  // overlong
    if (c == 0xED && d > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!Cont(s, i + 1) || !Cont(s, i + 2) || !Cont(s, i + 3)) return 0;
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && d < 0x90) return 0;  // overlong
    if (c == 0xF4 && d > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string LogCut(std::string_view text, size_t head) {
  std::string out;
  out.reserve(std::min(text.size(), head) + 40);
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = SequenceAt(text, i);
    // A byte that is no UTF-8 takes the three bytes of U+FFFD in the line: the head counts what is written.
    if (out.size() + (n == 0 ? 3 : n) > head) break;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  if (i < text.size()) out += "……（共 " + std::to_string(text.size()) + " 字节）";
  return out;
}

}  // namespace zel
