// Label printer simulator on a pseudo-terminal; prints the terminal's path and runs until stopped.
#include "tools/simulators/printers/apps/uSimMain.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: zel_label_printer_sim [options]\n"
      "  --status HEX        status byte of the STATUS: frame (default 00 = ready)\n"
      "  --version TEXT      version answered after '_' (default V1.2)\n"
      "  --lines N           printed-lines counter (default 0; grows with every raster row)\n"
      "  --level TEXT        print level answer (default 24.0)\n"
      "  --speed HEX         print speed byte (default 78)\n"
      "  --density DIGIT     density 0-5 (default 3)\n"
      "  --silent            never answer\n"
      "  --record FILE       append every byte received to FILE\n"
      "  --firmware-dir DIR  store each firmware received in DIR\n"
      "  --link PATH         also reach the terminal through the symbolic link PATH\n"
      "  --sysfs ROOT        appear as a USB printer in the fake sysfs tree ROOT\n"
      "  --usb-name NAME     sysfs entry name (default lp0)\n"
      "  --usb-product HEX   USB product id (default 7008)\n";
  zel::sim::TLabelPrinterSim sim;
  zel::sim::TUsbIdentity usb;
  usb.ProductId = 0x7008;
  return zel::sim::RunSimulator(sim, argc, argv, usage, usb, [&](const std::string& opt, const std::string& v) {
    if (opt == "--status") sim.SetStatusByte(zel::TryStrToInt<uint8_t>(v, 16).value_or(0));
    else if (opt == "--version") sim.SetVersion(v);
    else if (opt == "--lines") sim.SetPrintedLines(zel::TryStrToInt<int32_t>(v).value_or(0));
    else if (opt == "--level") sim.SetLevel(v);
    else if (opt == "--speed") sim.SetSpeedByte(zel::TryStrToInt<uint8_t>(v, 16).value_or(0));
    else if (opt == "--density" && !v.empty()) sim.SetDensity(v[0]);
    else return false;
    return true;
  });
}
