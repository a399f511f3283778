/* A C program that uses the printer library exactly as an application would: header, linked at load time.
 * Run by the C test driver in a folder that holds the library's settings file. Prints one line per call:
 * "<export> <result>". Scenario "receipt IMAGE" prints a whole receipt; "label" talks to the label printer;
 * "devs" lists the USB printers. "label-print IMAGE" and "texts" only send (no printer needs to answer): a label
 * from raw bytes, a raster and a picture, and the receipt texts that pass through the ANSI code page. The same
 * program built for Windows runs the same calls under Wine, so that the bytes both send can be compared. */
#include <stdio.h>
#include <string.h>

#include "zelprintersdk.h"

static int failures = 0;

static void Show(const char* name, int32_t result, int32_t expected) {
  printf("%s %d\n", name, (int)result);
  if (result != expected) {
    fprintf(stderr, "%s returned %d, expected %d\n", name, (int)result, (int)expected);
    ++failures;
  }
}

static void Receipt(const char* image) {
  Show("zelPosPrinterOpen", zelPosPrinterOpen(), 1);
  Show("zelPosPrinterAlignCenter", zelPosPrinterAlignCenter(), 1);
  Show("zelPosPrinterFontBoldOn", zelPosPrinterFontBoldOn(), 1);
  Show("zelPosPrinterFontSize", zelPosPrinterFontSize(1, 1), 1);
  Show("zelPosPrinterText", zelPosPrinterText("ZEL MARKET\n"), 1);
  Show("zelPosPrinterFontSize", zelPosPrinterFontSize(0, 0), 1);
  Show("zelPosPrinterFontBoldOff", zelPosPrinterFontBoldOff(), 1);
  Show("zelPosPrinterAlignLeft", zelPosPrinterAlignLeft(), 1);
  Show("zelPosPrinterTextW", zelPosPrinterTextW(u"Apples 1.25kg\n"), 1);
  Show("zelPosPrinterAlignRight", zelPosPrinterAlignRight(), 1);
  Show("zelPosPrinterTextA", zelPosPrinterTextA("Total 12.50\n"), 1);
  Show("zelPosPrinterAlignCenter", zelPosPrinterAlignCenter(), 1);
  Show("zelPosPrinterQRCode", zelPosPrinterQRCode("abc", 6, 1), 1);
  Show("zelPosPrinterBar128Code", zelPosPrinterBar128Code("C", "12345", 80, 3, 2), 1);
  Show("zelPosPrinterBitmapPath", zelPosPrinterBitmapPath(image), 1);
  Show("zelPosPrinterFeedLine", zelPosPrinterFeedLine(2), 1);
  Show("zelPosPrinterCutPaper", zelPosPrinterCutPaper(), 1);
  Show("zelPosPrinterOpenCashDrawer", zelPosPrinterOpenCashDrawer(), 1);
  zelPosPrinterClose();
  Show("zelPosPrinterCutPaper", zelPosPrinterCutPaper(), 0); /* closed: refused */
}

static void Label(void) {
  unsigned char reply[101];
  static const unsigned char version[] = {0x1D, 0x65};
  int32_t n;
  Show("zelLabelPrinterOpen", zelLabelPrinterOpen(), 1);
  Show("zelLabelPrinterStatus", zelLabelPrinterStatus(), 2);
  Show("zelLabelPrinterWrite", zelLabelPrinterWrite(version, 2), 1);
  memset(reply, 0, sizeof reply);
  n = zelLabelPrinterRead(reply, 100, 2000);
  Show("zelLabelPrinterRead", n, 6);
  if (n > 0 && strcmp((const char*)reply, "_V9.87") != 0) {
    fprintf(stderr, "version reply %s\n", (const char*)reply);
    ++failures;
  }
  zelLabelPrinterClose();
  Show("zelLabelPrinterWrite", zelLabelPrinterWrite(version, 2), 0);
}

static int Bit(int x, int y) { return ((x / 8) + (y / 8)) % 2; }

static void LabelPrint(const char* image) {
  static const unsigned char start[] = {0x1B, 0x40, 'S', 'I', 'Z', 'E', ' ', '4', '0', ' ', 'm', 'm', 0x0D, 0x0A};
  unsigned char raster[16 * 32];
  int x, y;
  memset(raster, 0, sizeof raster);
  for (y = 0; y < 32; ++y)
    for (x = 0; x < 128; ++x)
      if (Bit(x, y)) raster[y * 16 + x / 8] |= (unsigned char)(0x80 >> (x % 8));
  Show("zelLabelPrinterOpen", zelLabelPrinterOpen(), 1);
  Show("zelLabelPrinterWrite", zelLabelPrinterWrite(start, (int32_t)sizeof start), 1);
  Show("zelLabelPrinterBitmapData", zelLabelPrinterBitmapData(128, 32, raster, (int32_t)sizeof raster), 1);
  Show("zelLabelPrinterBitmapPath", zelLabelPrinterBitmapPath(image), 1);
  zelLabelPrinterClose();
}

/* Texts beyond ASCII: UTF-16 and ANSI forms of the same words, in the code page the settings name. */
static void Texts(void) {
  Show("zelPosPrinterOpen", zelPosPrinterOpen(), 1);
  Show("zelPosPrinterTextW", zelPosPrinterTextW(u"\u82f9\u679c 1.25kg \u00a512.50\n"), 1);
  Show("zelPosPrinterTextW", zelPosPrinterTextW(u"caf\u00e9 \u20ac \U0001F600\n"), 1);
  Show("zelPosPrinterText", zelPosPrinterText("\xc6\xbb\xb9\xfb\n"), 1);
  Show("zelPosPrinterQRCodeW", zelPosPrinterQRCodeW(u"\u82f9\u679c", 4, 2), 1);
  Show("zelPosPrinterBar128CodeW", zelPosPrinterBar128CodeW(u"B", u"AB-12", 60, 2, 1), 1);
  Show("zelPosPrinterFeedLine", zelPosPrinterFeedLine(1), 1);
  zelPosPrinterClose();
}

static void Devs(void) {
  char text[512];
  int32_t n = zelPrinterGetUsbDevs(text, (int32_t)sizeof text);
  printf("zelPrinterGetUsbDevs %d\n", (int)n);
  if (n > 0) printf("%s\n", text);
  ApplicationProcessMessages();
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "receipt") == 0) Receipt(argv[2]);
  else if (argc >= 2 && strcmp(argv[1], "label") == 0) Label();
  else if (argc >= 2 && strcmp(argv[1], "devs") == 0) Devs();
  else if (argc >= 3 && strcmp(argv[1], "label-print") == 0) LabelPrint(argv[2]);
  else if (argc >= 2 && strcmp(argv[1], "texts") == 0) Texts();
  else {
    fprintf(stderr, "usage: printersdk_c_client receipt IMAGE | label | devs | label-print IMAGE | texts\n");
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
