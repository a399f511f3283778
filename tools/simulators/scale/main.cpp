// ZelScaleSimulator: a weighing module on a new pseudo-terminal. Prints the device path, then takes control
// words (see uScaleSimulator.h) one per line on standard input, answering "ok" or "unknown"; ends on SIGTERM
// or SIGINT.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/uMainLoop.h"
#include "platform/uSignals.h"
#include "tools/simulators/scale/uScaleSimulator.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ZelScaleSimulator [--serial TEXT] [--fail NAME]... [--gravity-text TEXT] [--no-stream]\n"
               "                         [--frames weight|text] [--load GRAMS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zel::sim::TScaleSimulator sim;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    bool ok = true;
    if (a == "--no-stream") {
      sim.SetStreaming(false);
    } else if (!hasValue) {
      return Usage();
    } else if (a == "--serial") {
      ok = sim.Control(std::string("serial ") + argv[++i]);
    } else if (a == "--fail") {
      ok = sim.Control(std::string("fail ") + argv[++i]);
    } else if (a == "--gravity-text") {
      ok = sim.Control(std::string("gravity-text ") + argv[++i]);
    } else if (a == "--frames") {
      ok = sim.Control(std::string("frames ") + argv[++i]);
    } else if (a == "--load") {
      ok = sim.Control(std::string("load ") + argv[++i]);
    } else {
      return Usage();
    }
    if (!ok) return Usage();
  }
  if (!sim.Start()) {
    std::fprintf(stderr, "ZelScaleSimulator: cannot create a pseudo-terminal\n");
    return 1;
  }
  std::printf("%s\n", sim.PortPath().c_str());
  std::fflush(stdout);

  zel::platform::TMainLoop loop;
  zel::platform::TSignalWatch signals(loop, [&loop] { loop.Quit(); }, {});
  // Standard input may never end (a terminal); the reader is left behind when the program ends.
  std::thread([&sim] {
    std::string line;
    while (std::getline(std::cin, line)) {
      bool ok = sim.Control(line);
      std::printf("%s\n", ok ? "ok" : "unknown");
      std::fflush(stdout);
    }
  }).detach();
  loop.Run();
  sim.Stop();
  // The input reader may still hold the simulator; end without destroying it under its feet.
  std::fflush(stdout);
  std::_Exit(0);
}
