// The library's exports looked up by name in a loaded libzelprintersdk.so, typed from the public header.
#pragma once
#include "platform/uDynLib.h"
#include "zelprintersdk.h"

#define ZEL_SDK_EXPORTS(X)                                                                                     \
  X(zelLabelPrinterOpen) X(zelLabelPrinterClose) X(zelLabelPrinterStatus) X(zelLabelPrinterWrite)             \
  X(zelLabelPrinterRead) X(zelLabelPrinterBitmapData) X(zelLabelPrinterBitmapStream)                          \
  X(zelLabelPrinterBitmapPath) X(zelLabelPrinterBitmapPathA) X(zelLabelPrinterBitmapPathW)                    \
  X(zelLabelPrinterProgramsUp) X(zelPosPrinterOpen) X(zelPosPrinterClose) X(zelPosPrinterWrite)               \
  X(zelPosPrinterRead) X(zelPosPrinterPaperStatus) X(zelPosPrinterAlignLeft) X(zelPosPrinterAlignCenter)      \
  X(zelPosPrinterAlignRight) X(zelPosPrinterCutPaper) X(zelPosPrinterOpenCashDrawer) X(zelPosPrinterFontBoldOn) \
  X(zelPosPrinterFontBoldOff) X(zelPosPrinterFontSize) X(zelPosPrinterFeedLine) X(zelPosPrinterText)          \
  X(zelPosPrinterTextA) X(zelPosPrinterTextW) X(zelPosPrinterQRCode) X(zelPosPrinterQRCodeA)                  \
  X(zelPosPrinterQRCodeW) X(zelPosPrinterBar128Code) X(zelPosPrinterBar128CodeA) X(zelPosPrinterBar128CodeW)  \
  X(zelPosPrinterBitmapPath) X(zelPosPrinterBitmapPathA) X(zelPosPrinterBitmapPathW) X(zelPosPrinterFontUp)   \
  X(zelPosPrinterProgramsUp) X(zelPrinterGetUsbDevs) X(ApplicationProcessMessages)

namespace zel::test {

struct TSdkApi {
#define ZEL_DECLARE(name) decltype(&::name) name = nullptr;
  ZEL_SDK_EXPORTS(ZEL_DECLARE)
#undef ZEL_DECLARE

  // Binds every export; false (with the first missing name) when one is absent.
  bool Bind(const platform::TDynLib& lib, std::string* missing = nullptr) {
#define ZEL_BIND(name)                                                  \
  name = reinterpret_cast<decltype(name)>(lib.Symbol(#name));           \
  if (!name) {                                                          \
    if (missing) *missing = #name;                                      \
    return false;                                                       \
  }
    ZEL_SDK_EXPORTS(ZEL_BIND)
#undef ZEL_BIND
    return true;
  }
};

}  // namespace zel::test
