// The one platform call the upgrade dialog's unit needs beside the desktop, for the hand build of the desktop test
// (the Windows platform library, once linked, brings its own and this file leaves the build).
#include <windows.h>

#include <string>

#include "platform/uOsProcess.h"

namespace zel::platform {

std::string ExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring w(path, n);
  w.erase(w.find_last_of(L'\\') + 1);
  int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace zel::platform
