// Text conversions of the W exports' arguments; code-page work is the platform's.
#include "printersdk/uAnsiText.h"

#include "platform/uCodePage.h"

namespace zel::printersdk {

std::string Utf16ToAnsi(std::u16string_view text) { return platform::Utf8ToAnsi(Utf16ToUtf8(text)); }

std::string AnsiPathToNative(std::string_view ansi) { return platform::AnsiToUtf8(ansi); }

std::u16string_view CallerText16(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace zel::printersdk
