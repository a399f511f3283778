// On Windows the agent is a program of the user's desktop session (its tray icon), started at logon, not a
// service: no service manager waits for its readiness or watches it, so these calls do nothing, as the
// interface says for a process without a service manager.
#include "platform/uServiceManager.h"

namespace zel::platform {

void NotifyServiceReady() {}
void NotifyServiceStopping() {}
std::chrono::milliseconds WatchdogPetInterval() { return std::chrono::milliseconds(0); }
void PetWatchdog() {}

}  // namespace zel::platform
