// Delayed power-off and restart through a transient systemd timer.
//
// The shutdown tool of a terminal counts in seconds; Linux's `shutdown` counts in minutes. A transient systemd
// timer honours seconds: `systemd-run` creates the unit "zel-shutdown.timer", which starts
// `systemctl poweroff` (or `reboot`) when it elapses. One fixed unit name means a new request replaces a
// pending one, and cancelling is stopping that timer.
#include "platform/uPowerControl.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uChildProcess.h"

namespace zel::platform {
namespace {

constexpr const char* kTimerUnit = "zel-shutdown";
constexpr auto kToolWait = std::chrono::seconds(10);

// Stops a pending timer. "Not loaded" (exit 5) means nothing was pending, which is no failure.
bool StopPendingTimer(std::stop_token stop) {
  auto r = SpawnAndWait("systemctl", {"stop", std::string(kTimerUnit) + ".timer"}, kToolWait, false, stop);
  if (!r.Started) throw std::runtime_error("systemctl cannot be started");
  return r.Exited && (r.ExitCode == 0 || r.ExitCode == 5);
}

}  // namespace

void SchedulePowerAction(TPowerAction action, int seconds, std::stop_token stop) {
  StopPendingTimer(stop);
  // A zero delay still goes through the timer (one second) so that the caller's answer can leave first.
  std::vector<std::string> args = {"--unit=" + std::string(kTimerUnit),
                                   "--on-active=" + std::to_string(seconds > 0 ? seconds : 1) + "s",
                                   "--timer-property=AccuracySec=1s", "--collect", "systemctl",
                                   action == TPowerAction::PowerOff ? "poweroff" : "reboot"};
  auto r = SpawnAndWait("systemd-run", args, kToolWait, false, stop);
  if (!r.Started) throw std::runtime_error("systemd-run cannot be started");
  if (!r.Exited) throw std::runtime_error("systemd-run did not answer");
  if (r.ExitCode != 0) throw std::runtime_error("systemd-run failed with exit code " + std::to_string(r.ExitCode));
}

void CancelPowerAction(std::stop_token stop) {
  if (!StopPendingTimer(stop)) throw std::runtime_error("systemctl could not stop " + std::string(kTimerUnit) + ".timer");
}

}  // namespace zel::platform
