// A power-off or restart of the machine after a delay, and its cancellation. At most one is pending: a new one
// replaces it.
#pragma once
#include <stop_token>

namespace zel::platform {

enum class TPowerAction { PowerOff, Restart };

// Schedules `action` `seconds` (0 or more) from now, in place of any pending one. Throws std::runtime_error
// with the reason when the system refuses or cannot be asked.
void SchedulePowerAction(TPowerAction action, int seconds, std::stop_token stop = {});
// Cancels the pending power-off or restart; nothing pending is no failure. Throws std::runtime_error with the
// reason when the system refuses or cannot be asked.
void CancelPowerAction(std::stop_token stop = {});

}  // namespace zel::platform
