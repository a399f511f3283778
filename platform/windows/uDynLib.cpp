// Run-time loading through LoadLibraryExW/GetProcAddress. A library is loaded by its full path with the folder
// it lies in searched first for what it needs itself, so that ScalesSDK.dll and zelmira.dll come from the
// program's folder and never from PATH.
#include "platform/uDynLib.h"

#include <windows.h>

#include "platform/windows/uWinText.h"

namespace zel::platform {

std::string SharedLibraryFile(const std::string& stem) { return stem + ".dll"; }

bool TDynLib::Load(const std::string& path) {
  Unload();
  // A bare name would make the loader search; only the given file may be loaded.
  bool bare = path.find_first_of("/\\") == std::string::npos;
  return Open(bare ? windows_detail::ExecutableFolderOf(nullptr) + path : path);
}

bool TDynLib::LoadFromLibraryPath(const std::string& name) {
  Unload();
  // The program's own folder is where its libraries are installed.
  return Open(windows_detail::ExecutableFolderOf(nullptr) + name);
}

bool TDynLib::Open(const std::string& file) {
  std::wstring wide = windows_detail::LongPath(file);
  HMODULE h = LoadLibraryExW(wide.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!h) {
    FError = "cannot load " + file + ": " + windows_detail::ErrorText(GetLastError());
    return false;
  }
  FHandle = reinterpret_cast<void*>(h);
  FError.clear();
  return true;
}

void* TDynLib::Symbol(const std::string& name) const {
  if (!FHandle) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(FHandle), name.c_str()));
}

void TDynLib::Unload() {
  if (FHandle) FreeLibrary(static_cast<HMODULE>(FHandle));
  FHandle = nullptr;
}

bool TDynLib::IsResident(const std::string& path) {
  HMODULE h = nullptr;
  std::wstring wide = windows_detail::Widen(windows_detail::BackSlashes(path));
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, wide.c_str(), &h) && h;
}

std::string TDynLib::FileOf(const void* address) {
  HMODULE h = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &h))
    return "";
  return windows_detail::ModuleFile(h);
}

}  // namespace zel::platform
