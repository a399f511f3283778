// Command line shared by the two printer simulator programs: options, the terminal path on stdout, and a
// run until SIGTERM or SIGINT.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "platform/uMainLoop.h"
#include "core/uText.h"
#include "platform/uSignals.h"
#include "tools/simulators/printers/uPrinterSim.h"

namespace zel::sim {

// `extra(option, value)` handles the program's own options; it answers false for an unknown one.
inline int RunSimulator(TPrinterSim& sim, int argc, char** argv, const char* usage, TUsbIdentity usb,
                        const std::function<bool(const std::string&, const std::string&)>& extra) {
  std::string record, firmware, link;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      std::cout << usage;
      return 0;
    }
    if (opt == "--silent") {
      sim.SetSilent(true);
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << "missing value for " << opt << "\n" << usage;
      return 2;
    }
    std::string value = argv[++i];
    if (opt == "--record") record = value;
    else if (opt == "--firmware-dir") firmware = value;
    else if (opt == "--link") link = value;
    else if (opt == "--sysfs") usb.SysfsRoot = value;
    else if (opt == "--usb-name") usb.Name = value;
    else if (opt == "--usb-product") usb.ProductId = TryStrToInt<uint16_t>(value, 16).value_or(0);
    else if (!extra(opt, value)) {
      std::cerr << "unknown option " << opt << "\n" << usage;
      return 2;
    }
  }
  if (!record.empty()) sim.SetRecordFile(record);
  if (!firmware.empty()) sim.SetFirmwareFolder(firmware);
  if (!sim.Start(usb)) {
    std::cerr << "cannot create a pseudo-terminal\n";
    return 1;
  }
  if (!link.empty()) {
    std::remove(link.c_str());
    try {
      std::filesystem::create_symlink(sim.Path(), link);
    } catch (const std::exception& e) {
      std::cerr << "cannot create " << link << ": " << e.what() << "\n";
    }
  }
  std::cout << sim.Path() << std::endl;
  platform::TMainLoop loop;
  platform::TSignalWatch signals(loop, [&] { loop.Quit(); }, [] {});
  loop.Run();
  sim.Stop();
  if (!link.empty()) std::remove(link.c_str());
  return 0;
}

}  // namespace zel::sim
