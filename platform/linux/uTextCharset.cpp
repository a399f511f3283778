// Character-set decoding with iconv; one descriptor per call, so callers on any thread never share state.
#include "platform/uTextCharset.h"

#include <iconv.h>

#include <cerrno>

namespace zel::platform {

std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == (iconv_t)-1) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 2 + 8);
  char* src = const_cast<char*>(bytes.data());
  size_t srcLeft = bytes.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (r == (size_t)-1 && errno != E2BIG) {
      // EILSEQ or EINVAL (cut short): one replacement character per undecodable byte.
      out.append("\xEF\xBF\xBD");
      ++src;
      --srcLeft;
    }
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, dst - buf);
  iconv_close(cd);
  return out;
}

}  // namespace zel::platform
