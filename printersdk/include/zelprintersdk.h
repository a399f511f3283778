/* zelprintersdk: flat C interface to the terminal's label printer and receipt printer.
 * Every function is safe to call at any time: no error or exception ever leaves the library. */
#ifndef ZELPRINTERSDK_H
#define ZELPRINTERSDK_H

#include <stdint.h>
#ifndef __cplusplus
#  include <uchar.h>
#endif

/* ZELPRINTERSDK_CALL is the calling convention of every export (stdcall on 32-bit Windows builds).
 * ZELPRINTERSDK_API marks a function as exported; the library itself is built with ZELPRINTERSDK_BUILD. */
#if defined(_WIN32)
#  define ZELPRINTERSDK_CALL __stdcall
#  if defined(ZELPRINTERSDK_BUILD)
#    define ZELPRINTERSDK_API __declspec(dllexport)
#  else
#    define ZELPRINTERSDK_API __declspec(dllimport)
#  endif
#else
#  define ZELPRINTERSDK_CALL
#  if defined(ZELPRINTERSDK_BUILD)
#    define ZELPRINTERSDK_API __attribute__((visibility("default")))
#  else
#    define ZELPRINTERSDK_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One UTF-16 code unit; the W functions take NUL-terminated UTF-16 text (u"..." literals in C11 and C++). */
typedef char16_t ZelChar16;

/* Progress of a firmware or font upload: status (0 under way, 1 finished, negative failure codes),
 * current step, total steps. Called on the caller's thread, inside the upload call. */
typedef void(ZELPRINTERSDK_CALL* ZelProgressProc)(int32_t status, int32_t step, int32_t total);

/* Conventions: results 1 = success, 0 = failure, -1 = time-out / no answer (where stated).
 * Texts without W are NUL-terminated in the system ANSI code page. Buffers passed in stay the caller's;
 * the library never keeps a pointer after a call returns. Each printer is used from one thread at a time:
 * a write and the read of its reply form one exchange. */

/* ---- Label printer ---- */

/* Closes the link, then opens the configured device; with none configured, probes COM6 down to COM1. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterOpen(void);
ZELPRINTERSDK_API void ZELPRINTERSDK_CALL zelLabelPrinterClose(void);
/* -1 no answer, 0 ready, 1 out of paper, 2 label to take, 3 cover open, 4 head too hot,
 * 5 positioning error, 6 busy, 7 other fault. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterStatus(void);
/* Raw write of `length` bytes. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterWrite(const void* data, int32_t length);
/* Copies the last reply chunk received since the last write (at most `size` bytes); returns the count
 * (the held length when `size` is 0), or -1 when nothing arrived within `timeoutMs`. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterRead(void* buffer, int32_t size, int32_t timeoutMs);
/* Prints a one-bit raster (rows of width/8 bytes, first row on top, bit 7 = leftmost dot). */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapData(int32_t width, int32_t height,
                                                                        const void* raster, int32_t length);
/* Decodes an image file held in memory (BMP, PNG, JPEG, GIF) and prints it. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapStream(const void* image, int32_t length);
/* Decodes an image file and prints it; -2 when the file does not exist. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapPath(const char* path);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapPathA(const char* path);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterBitmapPathW(const ZelChar16* path);
/* Switches the printer to its loader and sends the firmware file by YMODEM; `progress` may be NULL. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelLabelPrinterProgramsUp(const char* path, ZelProgressProc progress);

/* ---- Receipt printer ---- */

ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterOpen(void);
ZELPRINTERSDK_API void ZELPRINTERSDK_CALL zelPosPrinterClose(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterWrite(const void* data, int32_t length);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterRead(void* buffer, int32_t size, int32_t timeoutMs);
/* 1 paper present, 0 paper near end or out, -1 no answer. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterPaperStatus(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterAlignLeft(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterAlignCenter(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterAlignRight(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterCutPaper(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterOpenCashDrawer(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontBoldOn(void);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontBoldOff(void);
/* Character size factors 0..15 (0 = normal). */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontSize(int32_t height, int32_t width);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFeedLine(int32_t lines);
/* Sends the text's bytes as they are: no line feed is added. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterText(const char* text);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterTextA(const char* text);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterTextW(const ZelChar16* text);
/* Module size in dots, error-correction level 0..3 (L, M, Q, H). */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterQRCode(const char* text, int32_t size, int32_t level);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterQRCodeA(const char* text, int32_t size, int32_t level);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterQRCodeW(const ZelChar16* text, int32_t size, int32_t level);
/* Code set "A", "B" or "C" (else -1); bar height 1..255 dots, module width 2..6, text position 0..3. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBar128Code(const char* codeSet, const char* data,
                                                                      int32_t height, int32_t width, int32_t hri);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBar128CodeA(const char* codeSet, const char* data,
                                                                       int32_t height, int32_t width, int32_t hri);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBar128CodeW(const ZelChar16* codeSet, const ZelChar16* data,
                                                                       int32_t height, int32_t width, int32_t hri);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBitmapPath(const char* path);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBitmapPathA(const char* path);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterBitmapPathW(const ZelChar16* path);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterFontUp(const char* path, ZelProgressProc progress);
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPosPrinterProgramsUp(const char* path, ZelProgressProc progress);

/* ---- Common ---- */

/* Fresh USB discovery; writes the device paths joined by CR LF and NUL-terminated into `buffer`.
 * Returns the text's length, or -1 when no printer is found or the text does not fit. */
ZELPRINTERSDK_API int32_t ZELPRINTERSDK_CALL zelPrinterGetUsbDevs(char* buffer, int32_t size);
/* Kept for applications written against the Windows library; does nothing. */
ZELPRINTERSDK_API void ZELPRINTERSDK_CALL ApplicationProcessMessages(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELPRINTERSDK_H */
