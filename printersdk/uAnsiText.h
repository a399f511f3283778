// Text conversions at the library's boundary: UTF-16 arguments of the W exports, ANSI texts and file paths.
#pragma once
#include <string>
#include <string_view>

#include "core/uUtf16.h"

namespace zel::printersdk {

// UTF-16 to UTF-8: zel::Utf16ToUtf8 (an unpaired surrogate becomes U+FFFD).
// UTF-16 to the ANSI code page (characters it lacks become '?').
std::string Utf16ToAnsi(std::u16string_view text);
// An ANSI path as the file system wants it (UTF-8 here).
std::string AnsiPathToNative(std::string_view ansi);
// A NUL-terminated UTF-16 text of the caller; empty for nullptr.
std::u16string_view CallerText16(const char16_t* text);

}  // namespace zel::printersdk
