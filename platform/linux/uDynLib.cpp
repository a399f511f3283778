// Run-time loading through dlopen/dlsym.
#include "platform/uDynLib.h"

#include <dlfcn.h>

namespace zel::platform {

bool TDynLib::Load(const std::string& path) {
  Unload();
  // A bare name would make dlopen search the library path; only the given file may be loaded.
  return Open(path.find('/') == std::string::npos ? "./" + path : path);
}

bool TDynLib::LoadFromLibraryPath(const std::string& name) {
  Unload();
  // dlopen searches the run path of the object that calls it: the program, which holds this code.
  return Open(name);
}

bool TDynLib::Open(const std::string& file) {
  FHandle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* e = dlerror();
    FError = e ? e : "cannot load " + file;
    return false;
  }
  FError.clear();
  return true;
}

void* TDynLib::Symbol(const std::string& name) const {
  if (!FHandle) return nullptr;
  return dlsym(FHandle, name.c_str());
}

void TDynLib::Unload() {
  if (FHandle) dlclose(FHandle);
  FHandle = nullptr;
}

bool TDynLib::IsResident(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

std::string TDynLib::FileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return "";
  return info.dli_fname;
}

}  // namespace zel::platform
