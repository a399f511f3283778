// dlopen/dlsym behind TSharedObject.
#include "platform/uSharedObject.h"

#include <dlfcn.h>

namespace zel::platform {

TSharedObject::~TSharedObject() { Unload(); }

bool TSharedObject::Load(const std::string& path) {
  Unload();
  FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* e = dlerror();
    FError = e ? e : "dlopen failed";
    return false;
  }
  FError.clear();
  return true;
}

void TSharedObject::Unload() {
  if (FHandle) dlclose(FHandle);
  FHandle = nullptr;
}

void* TSharedObject::Symbol(const std::string& name) const { return FHandle ? dlsym(FHandle, name.c_str()) : nullptr; }

bool TSharedObject::IsResident(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

}  // namespace zel::platform
