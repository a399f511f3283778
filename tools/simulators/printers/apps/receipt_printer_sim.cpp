// Receipt printer simulator on a pseudo-terminal; prints the terminal's path and runs until stopped.
#include "tools/simulators/printers/apps/uSimMain.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: zel_receipt_printer_sim [options]\n"
      "  --paper HEX         answer to the paper status query (default 12 = paper present)\n"
      "  --version TEXT      answer to the version query (default P_V2.01)\n"
      "  --silent            never answer\n"
      "  --record FILE       append every byte received to FILE\n"
      "  --firmware-dir DIR  store each firmware received in DIR\n"
      "  --link PATH         also reach the terminal through the symbolic link PATH\n"
      "  --sysfs ROOT        appear as a USB printer in the fake sysfs tree ROOT\n"
      "  --usb-name NAME     sysfs entry name (default lp0)\n"
      "  --usb-product HEX   USB product id (default 7007)\n";
  zel::sim::TReceiptPrinterSim sim;
  zel::sim::TUsbIdentity usb;
  usb.ProductId = 0x7007;
  return zel::sim::RunSimulator(sim, argc, argv, usage, usb, [&](const std::string& opt, const std::string& v) {
    if (opt == "--paper") sim.SetPaperAnswer(std::string(1, static_cast<char>(zel::TryStrToInt<uint8_t>(v, 16).value_or(0))));
    else if (opt == "--version") sim.SetVersion(v);
    else return false;
    return true;
  });
}
