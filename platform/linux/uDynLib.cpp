// Run-time loading through dlopen/dlsym.
#include "platform/uDynLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace zel::platform {

std::string SharedLibraryFile(const std::string& stem) { return "lib" + stem + ".so"; }

bool TDynLib::Load(const std::string& path) {
  Unload();
  // A bare name would make dlopen search the library path; only the given file may be loaded.
  return Open(path.find('/') == std::string::npos ? "./" + path : path);
}

bool TDynLib::LoadFromLibraryPath(const std::string& name) {
  Unload();
  // The program's search path, its run path with $ORIGIN expanded included, walked here: dlopen would search
  // the path of its caller, which a sanitizer's interceptor of dlopen replaces with its own library.
  std::string found;
  if (void* self = dlopen(nullptr, RTLD_NOW)) {
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
      std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
      auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
      *info = size;
      if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt; ++i) {
          std::string file = std::string(info->dls_serpath[i].dls_name) + "/" + name;
          if (access(file.c_str(), F_OK) == 0) {
            found = file;
            break;
          }
        }
      }
    }
    dlclose(self);
  }
  // Not on the path: dlopen's own search, and its words for the failure.
  return Open(found.empty() ? name : found);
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
