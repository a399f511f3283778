// Helpers of the Windows backend: UTF-8 <-> UTF-16 for the wide-character API, paths in the form that API takes
// (backslashes, absolute, the \\?\ prefix for long paths), the system's words for an error code, module files.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace zel::platform::windows_detail {

// UTF-8 to UTF-16 and back with the system's converters; invalid input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// '/' turned into '\'.
std::string BackSlashes(std::string path);
// `path` (UTF-8, either separator) as the wide-character file API takes it: absolute, backslashes, and with
// the \\?\ prefix when it is longer than the classic limit, so that long paths work whatever the system's setting.
std::wstring LongPath(const std::string& path);
// The system's message for `code` (a Win32 error or an HRESULT), trimmed, and the code itself in decimal (an
// HRESULT as the negative number it is).
std::string ErrorText(DWORD code);
// The full path of a loaded module (null: the program).
std::string ModuleFile(HMODULE module);
// The folder of that module, ending with '\'.
std::string ExecutableFolderOf(HMODULE module);

// A handle closed when it goes out of scope.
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

}  // namespace zel::platform::windows_detail
