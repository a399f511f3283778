// The service manager's side of a long-running program: it is told when start-up is done, and its watchdog
// is petted while the main loop runs, so that a main thread that hangs is ended and started again. Without a
// service manager (or without a watchdog for this process) every call does nothing.
#pragma once
#include <chrono>

namespace zel::platform {

// Start-up is done: the service counts as started from now on.
void NotifyServiceReady();
// The process is ending in order: the service manager does not take the silence that follows for a hang.
void NotifyServiceStopping();
// How often the watchdog wants petting (half its period); zero when no watchdog watches this process.
std::chrono::milliseconds WatchdogPetInterval();
// The main loop answers. Thread-safe; call it from the thread whose hang the watchdog is to catch.
void PetWatchdog();

}  // namespace zel::platform
