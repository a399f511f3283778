// zel_devices_printer_probe: runs the printer clients once through zelprintersdk, in a folder that holds the
// library's settings file, and prints each result as "<name> <value>" for the test that started it.
#include <cstdio>
#include <string>

#include "devices/uLabelPrinter.h"
#include "devices/uPosPrinter.h"

namespace {

void Put(const std::string& name, const std::string& value) { std::printf("%s %s\n", name.c_str(), value.c_str()); }
void Put(const std::string& name, bool value) { Put(name, std::string(value ? "1" : "0")); }

}  // namespace

int main() {
  using namespace zel;
  TLabPrtClass label;
  Put("label.open", label.open());
  Put("label.num", std::to_string(label.PrinterNum()));
  int status = label.ReadStatus();
  Put("label.status", std::to_string(status) + " " + label.getPrintStateInfo());
  Put("label.version", label.getVersion());
  Put("label.conc.set", label.PaperOutPosAndConcentration(9, 4));
  Put("label.conc", label.getPrinterConc());
  Put("label.bmp", label.ESCPrinterBmp(1, 2, 0, 0, {0x01, 0x80}));
  Put("label.reprint", label.ResPrinterBmp());
  Put("label.skip", label.PaperSkip());
  label.close();
  Put("label.closed.write", label.PaperOut());

  TPosPrtClass receipt;
  Put("receipt.open", receipt.Open());
  Put("receipt.version", receipt.GetVer());
  Put("receipt.selftest", receipt.SelfTestPage());
  Put("receipt.module", receipt.Module());
  Put("receipt.drawer", receipt.CashBoxOpen());
  receipt.Close();
  Put("receipt.closed.drawer", receipt.CashBoxOpen());
  std::fflush(stdout);
  return 0;
}
