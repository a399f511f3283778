// Load-time sequence of the library and its common exports.
#include "zelprintersdk.h"

#include "platform/uCodePage.h"
#include "printersdk/dll/uSdkInstance.h"

namespace zel::printersdk::dll {
namespace {

// Constant-initialised, so the load-time constructor below may set it before any other initialiser runs.
TPrinterSdk* g_sdk = nullptr;

__attribute__((constructor)) void LoadPrinterSdk() {
  try {
    g_sdk = new TPrinterSdk();
  } catch (...) {
    g_sdk = nullptr;
  }
}

// The links' read threads must stop before the library's code goes away; the code page's state goes last,
// or an unloaded library would leave it behind in the process.
__attribute__((destructor)) void UnloadPrinterSdk() {
  try {
    delete g_sdk;
  } catch (...) {
  }
  g_sdk = nullptr;
  zel::platform::ReleaseCodePageState();
}

}  // namespace

TPrinterSdk* Sdk() { return g_sdk; }

}  // namespace zel::printersdk::dll

using zel::printersdk::TPrinterSdk;
using zel::printersdk::dll::Guard;

extern "C" {

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPrinterGetUsbDevs(char* buffer, int32_t size) {
  return Guard("zelPrinterGetUsbDevs", -1, [&](TPrinterSdk& s) { return s.GetUsbDevs(buffer, size); });
}

ZELPRINTERSDK_API void ZELPRINTERSDK_CALL ApplicationProcessMessages(void) {}

}  // extern "C"
