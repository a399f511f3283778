// Signals that stand in for the tray menu: SIGTERM/SIGINT end the program, SIGUSR1 asks for an upgrade check.
#pragma once
#include <functional>
#include <memory>

namespace zel::platform {

class TMainLoop;

class TSignalWatch {
 public:
  // Handlers run on the main loop's thread.
  TSignalWatch(TMainLoop& loop, std::function<void()> onExit, std::function<void()> onUpgradeCheck);
  ~TSignalWatch();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zel::platform
