// Run-time binding of ScalesSDK, the weighing module's library, loaded from the program folder.
#pragma once
#include <cstdint>
#include <string>

#include "platform/uDynLib.h"

namespace zel {

// The library's file, named as the system names shared libraries (libScalesSDK.so, ScalesSDK.dll).
inline const std::string kScalesLibFile = platform::SharedLibraryFile("ScalesSDK");

using TZEL_ModuleCallBack = void (*)(const char* frame, int32_t weight);
using TZEL_SerialReceive = void (*)(const char* data, int32_t length);

// The library's fifteen functions; a null entry is unbound.
struct TScalesApi {
  int32_t (*ZEL_ModuleSend)(uint32_t command, int32_t reserved, const void* input, int32_t inputLength,
                            void* output) = nullptr;
  int32_t (*ZEL_SetModuleCallBack)(TZEL_ModuleCallBack callback) = nullptr;
  int32_t (*ZEL_Close)() = nullptr;
  int32_t (*ZEL_Open)(const char* port) = nullptr;
  int32_t (*ZEL_SetAutoMode)() = nullptr;
  int32_t (*ZEL_Tare)() = nullptr;
  int32_t (*ZEL_Zero)() = nullptr;
  int32_t (*ZEL_PowOnZero)() = nullptr;
  int32_t (*ZEL_PreTare)(int32_t grams) = nullptr;
  int32_t (*ZEL_ExitTare)() = nullptr;
  int32_t (*ZEL_GetResult)() = nullptr;
  int32_t (*ZEL_CreateSerial)(const char* port, int32_t baudRate) = nullptr;
  int32_t (*ZEL_DestroySerial)() = nullptr;
  int32_t (*ZEL_WriteSerial)(const void* data, int32_t length) = nullptr;
  int32_t (*ZEL_SetSerialOnReceive)(TZEL_SerialReceive callback) = nullptr;
};

// One binding of the library. The system counts loads, so each scale driver binds on its own and the
// program may hold one more binding for its whole run. Used from one thread.
class TScalesLib {
 public:
  TScalesLib() = default;
  ~TScalesLib() { Unbind(); }
  TScalesLib(const TScalesLib&) = delete;
  TScalesLib& operator=(const TScalesLib&) = delete;

  // Loads `folder` + kScalesLibFile when the file exists and looks the fifteen names up in their fixed order;
  // the lookup stops at the first missing name, which stays unbound with all later ones. Answers how many
  // were bound (0 when the file is missing or cannot be loaded).
  int Bind(const std::string& folder);
  // Takes a ready table instead of a file: for a host that carries the module code itself, and for tests.
  void BindTable(const TScalesApi& api);
  // Calls ZEL_Close when bound, unloads, and leaves every function unbound.
  void Unbind();

  const TScalesApi& Api() const { return FApi; }

 private:
  platform::TDynLib FLib;
  TScalesApi FApi;
  bool FBound = false;
};

}  // namespace zel
