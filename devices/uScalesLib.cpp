// Binding of ScalesSDK by name, in the library's fixed order.
#include "devices/uScalesLib.h"

#include <cstring>
#include <filesystem>
#include <utility>

namespace zel {
namespace {

template <class F>
std::pair<const char*, void*> Slot(const char* name, F& fn) {
  return {name, static_cast<void*>(&fn)};
}

}  // namespace

int TScalesLib::Bind(const std::string& folder) {
  Unbind();
  std::string path = folder + kScalesLibFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || !FLib.Load(path)) return 0;
  FBound = true;
  const std::pair<const char*, void*> order[] = {
      Slot("ZEL_ModuleSend", FApi.ZEL_ModuleSend),     Slot("ZEL_SetModuleCallBack", FApi.ZEL_SetModuleCallBack),
      Slot("ZEL_Close", FApi.ZEL_Close),               Slot("ZEL_Open", FApi.ZEL_Open),
      Slot("ZEL_SetAutoMode", FApi.ZEL_SetAutoMode),   Slot("ZEL_Tare", FApi.ZEL_Tare),
      Slot("ZEL_Zero", FApi.ZEL_Zero),                 Slot("ZEL_PowOnZero", FApi.ZEL_PowOnZero),
      Slot("ZEL_PreTare", FApi.ZEL_PreTare),           Slot("ZEL_ExitTare", FApi.ZEL_ExitTare),
      Slot("ZEL_GetResult", FApi.ZEL_GetResult),       Slot("ZEL_CreateSerial", FApi.ZEL_CreateSerial),
      Slot("ZEL_DestroySerial", FApi.ZEL_DestroySerial), Slot("ZEL_WriteSerial", FApi.ZEL_WriteSerial),
      Slot("ZEL_SetSerialOnReceive", FApi.ZEL_SetSerialOnReceive),
  };
  int bound = 0;
  for (auto& [name, slot] : order) {
    void* sym = FLib.Symbol(name);
    if (!sym) break;
    // Every entry is a plain function pointer of the size of an address.
    static_assert(sizeof(FApi.ZEL_Close) == sizeof(void*));
    std::memcpy(slot, &sym, sizeof sym);
    ++bound;
  }
  return bound;
}

void TScalesLib::BindTable(const TScalesApi& api) {
  Unbind();
  FApi = api;
  FBound = true;
}

void TScalesLib::Unbind() {
  if (FBound && FApi.ZEL_Close) FApi.ZEL_Close();
  FApi = TScalesApi{};
  FLib.Unload();
  FBound = false;
}

}  // namespace zel
