// zelprinter: the technicians' command-line tool over the printer library (list, status, print, cut,
// drawer, firmware and font upload with a progress bar).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/zelprinter/uPrinterCli.h"
#include "zelprintersdk.h"

using namespace zel::zelprinter;

namespace {

int g_lastFailure = 0;

void ZELPRINTERSDK_CALL ShowProgress(int32_t status, int32_t step, int32_t total) {
  if (status == 0 || status == 1) {
    std::fprintf(stderr, "\r%s", ProgressBar(status == 1 ? total : step, total).c_str());
    if (status == 1) std::fprintf(stderr, "\n");
  } else {
    g_lastFailure = status;
    std::fprintf(stderr, "\n");
  }
  std::fflush(stderr);
}

const char* Name(TPrinter p) { return p == TPrinter::Label ? "label printer" : "receipt printer"; }

int Fail(const std::string& message, int code) {
  std::cerr << "zelprinter: " << message << "\n";
  return code;
}

bool OpenPrinter(TPrinter p) {
  return (p == TPrinter::Label ? zelLabelPrinterOpen() : zelPosPrinterOpen()) == 1;
}

void ClosePrinter(TPrinter p) {
  if (p == TPrinter::Label) zelLabelPrinterClose();
  else zelPosPrinterClose();
}

int Done(int result, const std::string& what) {
  if (result == 1) {
    std::cout << what << "\n";
    return kExitOk;
  }
  return Fail("the printer did not accept the command", kExitFailed);
}

int Upload(const TCliCommand& c) {
  g_lastFailure = 0;
  std::cerr << (c.Verb == "font" ? "Loading font " : "Loading firmware ") << c.Argument << " into the "
            << Name(c.Printer) << "...\n";
  int r = c.Verb == "font" ? zelPosPrinterFontUp(c.Argument.c_str(), ShowProgress)
          : c.Printer == TPrinter::Label ? zelLabelPrinterProgramsUp(c.Argument.c_str(), ShowProgress)
                                         : zelPosPrinterProgramsUp(c.Argument.c_str(), ShowProgress);
  if (r == 1) {
    std::cout << "Upload finished.\n";
    return kExitOk;
  }
  std::string why = g_lastFailure ? UploadFailureText(g_lastFailure)
                                  : "the printer did not take it (no loader appeared, or a block was not echoed)";
  return Fail("upload failed: " + why, kExitFailed);
}

int Print(const TCliCommand& c) {
  if (c.Align == "left") zelPosPrinterAlignLeft();
  else if (c.Align == "center") zelPosPrinterAlignCenter();
  else if (c.Align == "right") zelPosPrinterAlignRight();
  if (c.Bold) zelPosPrinterFontBoldOn();
  if (c.SizeGiven) zelPosPrinterFontSize(c.SizeHeight, c.SizeWidth);
  int r = 0;
  if (c.Verb == "text") r = zelPosPrinterText((c.Argument + "\n").c_str());
  else if (c.Verb == "qr") r = zelPosPrinterQRCode(c.Argument.c_str(), c.QrSize, c.QrLevel);
  else r = zelPosPrinterBar128Code(c.CodeSet.c_str(), c.Argument.c_str(), c.BarHeight, c.BarWidth, c.Hri);
  if (c.Bold) zelPosPrinterFontBoldOff();
  if (c.SizeGiven) zelPosPrinterFontSize(0, 0);
  if (!c.Align.empty()) zelPosPrinterAlignLeft();
  if (r == 1 && c.Feed > 0) zelPosPrinterFeedLine(c.Feed);
  if (r != 1 && c.Verb == "code128" && c.CodeSet == "C")
    return Fail("code set C takes digits only", kExitFailed);
  return Done(r, "Printed.");
}

int Run(const TCliCommand& c) {
  if (c.Verb == "list") {
    std::vector<char> buf(65536);
    int n = zelPrinterGetUsbDevs(buf.data(), static_cast<int32_t>(buf.size()));
    if (n < 0) return Fail("no USB printer found", kExitNoPrinter);
    std::cout << std::string(buf.data(), static_cast<size_t>(n)) << "\n";
    return kExitOk;
  }
  if (!c.Argument.empty() && (c.Verb == "image" || c.Verb == "firmware" || c.Verb == "font") &&
      !std::filesystem::exists(c.Argument))
    return Fail("file not found: " + c.Argument, kExitNoFile);
  if (!OpenPrinter(c.Printer))
    return Fail(std::string("the ") + Name(c.Printer) + " cannot be opened; check its cable and power, or its " +
                    (c.Printer == TPrinter::Label ? "[Label]" : "[Pos]") +
                    " ModeName and [Ports] in zelprintersdkconfig.ini",
                kExitNoPrinter);
  int code = kExitOk;
  if (c.Verb == "status") {
    if (c.Printer == TPrinter::Label) {
      int s = zelLabelPrinterStatus();
      std::cout << "Label printer: " << LabelStatusText(s) << "\n";
      code = s == -1 ? kExitFailed : kExitOk;
    } else {
      int s = zelPosPrinterPaperStatus();
      std::cout << "Receipt printer: " << PaperStatusText(s) << "\n";
      code = s == -1 ? kExitFailed : kExitOk;
    }
  } else if (c.Verb == "text" || c.Verb == "qr" || c.Verb == "code128") {
    code = Print(c);
  } else if (c.Verb == "image") {
    int r = c.Printer == TPrinter::Label ? zelLabelPrinterBitmapPath(c.Argument.c_str())
                                         : zelPosPrinterBitmapPath(c.Argument.c_str());
    if (r == 1 && c.Printer == TPrinter::Receipt && c.Feed > 0) zelPosPrinterFeedLine(c.Feed);
    code = r == 1 ? Done(r, "Printed.") : Fail("the picture could not be printed (not a picture, or not sent)", kExitFailed);
  } else if (c.Verb == "cut") {
    code = Done(zelPosPrinterCutPaper(), "Paper cut.");
  } else if (c.Verb == "drawer") {
    code = Done(zelPosPrinterOpenCashDrawer(), "Cash drawer opened.");
  } else {
    code = Upload(c);
  }
  ClosePrinter(c.Printer);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  TCliCommand c = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (c.Help) {
    std::cout << Usage();
    return kExitOk;
  }
  if (!c.Error.empty()) {
    std::cerr << "zelprinter: " << c.Error << "\nTry 'zelprinter --help'.\n";
    return kExitUsage;
  }
  return Run(c);
}
