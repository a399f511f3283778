// Exports of the label printer family.
#include "zelprintersdk.h"

#include "printersdk/dll/uSdkInstance.h"
#include "printersdk/uAnsiText.h"

using zel::printersdk::TPrinterSdk;
using zel::printersdk::TProgress;
using zel::printersdk::dll::Ansi;
using zel::printersdk::dll::Guard;

namespace {

TProgress Progress(ZelProgressProc proc) {
  if (!proc) return {};
  return [proc](int status, int step, int total) { proc(status, step, total); };
}

}  // namespace

extern "C" {

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterOpen(void) {
  return Guard("zelLabelPrinterOpen", 0, [](TPrinterSdk& s) { return s.LabelOpen(); });
}

ZELPRINTERSDK_API void ZELPRINTERSDK_CALL zelLabelPrinterClose(void) {
  Guard("zelLabelPrinterClose", 0, [](TPrinterSdk& s) {
    s.LabelClose();
    return 0;
  });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterStatus(void) {
  return Guard("zelLabelPrinterStatus", -1, [](TPrinterSdk& s) { return s.LabelStatus(); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterWrite(const void* data, int32_t length) {
  return Guard("zelLabelPrinterWrite", 0, [&](TPrinterSdk& s) { return s.LabelWrite(data, length); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterRead(void* buffer, int32_t size, int32_t timeoutMs) {
  return Guard("zelLabelPrinterRead", -1, [&](TPrinterSdk& s) { return s.LabelRead(buffer, size, timeoutMs); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapData(int32_t width, int32_t height,
                                                                        const void* raster, int32_t length) {
  return Guard("zelLabelPrinterBitmapData", 0,
               [&](TPrinterSdk& s) { return s.LabelBitmapData(width, height, raster, length); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapStream(const void* image, int32_t length) {
  return Guard("zelLabelPrinterBitmapStream", 0, [&](TPrinterSdk& s) { return s.LabelBitmapStream(image, length); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapPath(const char* path) {
  return Guard("zelLabelPrinterBitmapPath", 0, [&](TPrinterSdk& s) {
    return s.LabelBitmapPath(Ansi(path), zel::printersdk::AnsiPathToNative(Ansi(path)));
  });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapPathA(const char* path) {
  return zelLabelPrinterBitmapPath(path);
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapPathW(const ZelChar16* path) {
  return Guard("zelLabelPrinterBitmapPathW", 0, [&](TPrinterSdk& s) {
    auto text = zel::printersdk::CallerText16(path);
    return s.LabelBitmapPath(zel::printersdk::Utf16ToAnsi(text), zel::Utf16ToUtf8(text));
  });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterProgramsUp(const char* path, ZelProgressProc progress) {
  return Guard("zelLabelPrinterProgramsUp", 0,
               [&](TPrinterSdk& s) { return s.LabelProgramsUp(Ansi(path), Progress(progress)); });
}

}  // extern "C"
