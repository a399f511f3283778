// systemd's notification socket, through libsystemd (sd_notify), which finds it in NOTIFY_SOCKET.
#include "platform/uServiceManager.h"

#include <systemd/sd-daemon.h>

namespace zel::platform {

void NotifyServiceReady() { sd_notify(0, "READY=1"); }

void NotifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

std::chrono::milliseconds WatchdogPetInterval() {
  uint64_t usec = 0;
  // The environment stays (0): a program the agent starts is no service of its own and inherits nothing here
  // that it should act on, but a test may ask twice.
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(usec / 2000);
}

void PetWatchdog() { sd_notify(0, "WATCHDOG=1"); }

}  // namespace zel::platform
