// Helpers of the agent's Windows units: UTF-8 (the software's text) to and from UTF-16 (the system's
// wide-character calls), the system's text of an error code, and a handle closed at the end of its scope.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "core/uUtf16.h"

namespace zel::platform::win {

inline std::wstring Widen(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

inline std::string Narrow(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// The system's message for `code` (a Win32 error or an HRESULT), trimmed, with the code in decimal after it.
inline std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  std::string out = text.empty() ? "system error" : Narrow(text);
  return out + " (" + std::to_string(static_cast<long>(code)) + ")";
}

// A handle closed when it goes out of scope (INVALID_HANDLE_VALUE counts as none).
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : FHandle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& o) noexcept : FHandle(o.Release()) {}
  THandle& operator=(THandle&& o) noexcept {
    if (this != &o) {
      Reset();
      FHandle = o.Release();
    }
    return *this;
  }
  HANDLE Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }
  HANDLE Release() {
    HANDLE h = FHandle;
    FHandle = nullptr;
    return h;
  }
  void Reset() {
    if (FHandle) CloseHandle(FHandle);
    FHandle = nullptr;
  }

 private:
  HANDLE FHandle = nullptr;
};

}  // namespace zel::platform::win
