// Exports of the receipt printer family.
#include "zelprintersdk.h"

#include "printersdk/dll/uSdkInstance.h"
#include "printersdk/uAnsiText.h"

using zel::printersdk::TPrinterSdk;
using zel::printersdk::TProgress;
using zel::printersdk::CallerText16;
using zel::printersdk::dll::Ansi;
using zel::printersdk::dll::Guard;
namespace poscmd = zel::printersdk::poscmd;

namespace {

TProgress Progress(ZelProgressProc proc) {
  if (!proc) return {};
  return [proc](int status, int step, int total) { proc(status, step, total); };
}

int32_t Command(const char* name, zel::printersdk::TBytes (*bytes)()) {
  return Guard(name, 0, [&](TPrinterSdk& s) { return s.PosCommand(name, bytes()); });
}

}  // namespace

extern "C" {

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterOpen(void) {
  return Guard("zelPosPrinterOpen", 0, [](TPrinterSdk& s) { return s.PosOpen(); });
}

ZELPRINTERSDK_API void ZELPRINTERSDK_CALL zelPosPrinterClose(void) {
  Guard("zelPosPrinterClose", 0, [](TPrinterSdk& s) {
    s.PosClose();
    return 0;
  });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterWrite(const void* data, int32_t length) {
  return Guard("zelPosPrinterWrite", 0, [&](TPrinterSdk& s) { return s.PosWrite(data, length); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterRead(void* buffer, int32_t size, int32_t timeoutMs) {
  return Guard("zelPosPrinterRead", -1, [&](TPrinterSdk& s) { return s.PosRead(buffer, size, timeoutMs); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterPaperStatus(void) {
  return Guard("zelPosPrinterPaperStatus", -1, [](TPrinterSdk& s) { return s.PosPaperStatus(); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterAlignLeft(void) {
  return Command("zelPosPrinterAlignLeft", poscmd::AlignLeft);
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterAlignCenter(void) {
  return Command("zelPosPrinterAlignCenter", poscmd::AlignCenter);
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterAlignRight(void) {
  return Command("zelPosPrinterAlignRight", poscmd::AlignRight);
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterCutPaper(void) {
  return Command("zelPosPrinterCutPaper", poscmd::CutPaper);
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterOpenCashDrawer(void) {
  return Command("zelPosPrinterOpenCashDrawer", poscmd::OpenCashDrawer);
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontBoldOn(void) {
  return Command("zelPosPrinterFontBoldOn", poscmd::FontBoldOn);
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontBoldOff(void) {
  return Command("zelPosPrinterFontBoldOff", poscmd::FontBoldOff);
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontSize(int32_t height, int32_t width) {
  return Guard("zelPosPrinterFontSize", 0, [&](TPrinterSdk& s) { return s.PosFontSize(height, width); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFeedLine(int32_t lines) {
  return Guard("zelPosPrinterFeedLine", 0, [&](TPrinterSdk& s) { return s.PosFeedLine(lines); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterText(const char* text) {
  return Guard("zelPosPrinterText", 0, [&](TPrinterSdk& s) { return s.PosText(Ansi(text)); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterTextA(const char* text) {
  return Guard("zelPosPrinterTextA", 0, [&](TPrinterSdk& s) { return s.PosTextA(Ansi(text)); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterTextW(const ZelChar16* text) {
  return Guard("zelPosPrinterTextW", 0, [&](TPrinterSdk& s) { return s.PosTextW(CallerText16(text)); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterQRCode(const char* text, int32_t size, int32_t level) {
  return Guard("zelPosPrinterQRCode", 0, [&](TPrinterSdk& s) { return s.PosQRCode(Ansi(text), size, level); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterQRCodeA(const char* text, int32_t size, int32_t level) {
  return Guard("zelPosPrinterQRCodeA", 0, [&](TPrinterSdk& s) { return s.PosQRCodeA(Ansi(text), size, level); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterQRCodeW(const ZelChar16* text, int32_t size, int32_t level) {
  return Guard("zelPosPrinterQRCodeW", 0, [&](TPrinterSdk& s) { return s.PosQRCodeW(CallerText16(text), size, level); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBar128Code(const char* codeSet, const char* data,
                                                                      int32_t height, int32_t width, int32_t hri) {
  return Guard("zelPosPrinterBar128Code", 0,
               [&](TPrinterSdk& s) { return s.PosBar128Code(Ansi(codeSet), Ansi(data), height, width, hri); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBar128CodeA(const char* codeSet, const char* data,
                                                                       int32_t height, int32_t width, int32_t hri) {
  return Guard("zelPosPrinterBar128CodeA", 0,
               [&](TPrinterSdk& s) { return s.PosBar128CodeA(Ansi(codeSet), Ansi(data), height, width, hri); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBar128CodeW(const ZelChar16* codeSet, const ZelChar16* data,
                                                                       int32_t height, int32_t width, int32_t hri) {
  return Guard("zelPosPrinterBar128CodeW", 0, [&](TPrinterSdk& s) {
    return s.PosBar128CodeW(CallerText16(codeSet), CallerText16(data), height, width, hri);
  });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBitmapPath(const char* path) {
  return Guard("zelPosPrinterBitmapPath", 0, [&](TPrinterSdk& s) { return s.PosBitmapPath(Ansi(path)); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBitmapPathA(const char* path) {
  return Guard("zelPosPrinterBitmapPathA", 0, [&](TPrinterSdk& s) { return s.PosBitmapPathA(Ansi(path)); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBitmapPathW(const ZelChar16* path) {
  return Guard("zelPosPrinterBitmapPathW", 0, [&](TPrinterSdk& s) { return s.PosBitmapPathW(CallerText16(path)); });
}

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontUp(const char* path, ZelProgressProc progress) {
  return Guard("zelPosPrinterFontUp", 0, [&](TPrinterSdk& s) { return s.PosFontUp(Ansi(path), Progress(progress)); });
}
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterProgramsUp(const char* path, ZelProgressProc progress) {
  return Guard("zelPosPrinterProgramsUp", 0,
               [&](TPrinterSdk& s) { return s.PosProgramsUp(Ansi(path), Progress(progress)); });
}

}  // extern "C"
