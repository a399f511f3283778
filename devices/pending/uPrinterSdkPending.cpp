// Stand-in for zelprintersdk while the printer library is not part of the tree yet: every printer is absent.
// Linked only when the build has no zelprintersdk target.
#include "printersdk/include/zelprintersdk.h"

extern "C" {
int32_t zelLabelPrinterOpen(void) { return 0; }
void zelLabelPrinterClose(void) {}
int32_t zelLabelPrinterStatus(void) { return -1; }
int32_t zelLabelPrinterWrite(const void*, int32_t) { return 0; }
int32_t zelLabelPrinterRead(void*, int32_t, int32_t) { return -1; }
int32_t zelPosPrinterOpen(void) { return 0; }
void zelPosPrinterClose(void) {}
int32_t zelPosPrinterWrite(const void*, int32_t) { return 0; }
int32_t zelPosPrinterRead(void*, int32_t, int32_t) { return -1; }
int32_t zelPosPrinterOpenCashDrawer(void) { return 0; }
}
