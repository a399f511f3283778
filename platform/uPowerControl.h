// A power-off or restart of the machine after a delay, and its cancellation. At most one is pending: a new one
// replaces it.
#pragma once
#include <stop_token>
#include <string>
#include <vector>

namespace zel::platform {

enum class TPowerAction { PowerOff, Restart };

// Schedules `action` `seconds` (0 or more) from now, in place of any pending one. Throws std::runtime_error
// with the reason when the system refuses or cannot be asked.
void SchedulePowerAction(TPowerAction action, int seconds, std::stop_token stop = {});
// Cancels the pending power-off or restart; nothing pending is no failure. Throws std::runtime_error with the
// reason when the system refuses or cannot be asked.
void CancelPowerAction(std::stop_token stop = {});

// The parameter lines of the runs of a `shutdown` tool that counts in seconds: cancelling is "/a"; scheduling
// `action` is "/a" (the pending one goes) followed by "/s /f /t N" (power-off) or "/r /f /t N" (restart).
inline constexpr const char* kShutdownCancelParameters = "/a";
std::vector<std::string> ShutdownToolRuns(TPowerAction action, int seconds);

}  // namespace zel::platform
