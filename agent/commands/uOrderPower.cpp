// Delayed power-off and restart of the terminal, and their cancellation.
//
// The terminal's shutdown tool counts in seconds; Linux's `shutdown` counts in minutes. A transient systemd
// timer honours seconds: `systemd-run` creates the unit "zel-shutdown.timer", which starts
// `systemctl poweroff` (or `reboot`) when it elapses. One fixed unit name means a new command replaces a
// pending one, and cancelling is stopping that timer.
#include <chrono>
#include <string>
#include <vector>

#include "agent/commands/uOrderExecute.h"
#include "common/uSafeCall.h"
#include "platform/uChildProcess.h"

namespace zel {
namespace {

constexpr const char* kTimerUnit = "zel-shutdown";
constexpr auto kToolWait = std::chrono::seconds(10);
// The longest delay the terminal's own tool accepts (ten years).
constexpr int32_t kMaxDelay = 315360000;

// Stops a pending shutdown or restart. "Not loaded" (exit 5) means nothing was pending, which is no failure.
bool StopPendingTimer(std::stop_token stop) {
  auto r = platform::SpawnAndWait("systemctl", {"stop", std::string(kTimerUnit) + ".timer"}, kToolWait, false, stop);
  if (!r.Started) throw std::runtime_error("systemctl cannot be started");
  return r.Exited && (r.ExitCode == 0 || r.ExitCode == 5);
}

}  // namespace

int TOrdExutClass::ScheduleSystemStop(int32_t seconds, const char* action, const std::string& errPrefix) {
  return SafeCall(errPrefix, 2, [&] {
    if (seconds < 0 || seconds > kMaxDelay)
      throw std::invalid_argument("delay " + std::to_string(seconds) + " s is outside 0.." + std::to_string(kMaxDelay));
    StopPendingTimer(StopToken());
    // A zero delay still goes through the timer (one second) so the reply can leave first.
    std::vector<std::string> args = {"--unit=" + std::string(kTimerUnit),
                                     "--on-active=" + std::to_string(seconds > 0 ? seconds : 1) + "s",
                                     "--timer-property=AccuracySec=1s", "--collect", "systemctl", action};
    auto r = platform::SpawnAndWait("systemd-run", args, kToolWait, false, StopToken());
    if (!r.Started) throw std::runtime_error("systemd-run cannot be started");
    if (!r.Exited) throw std::runtime_error("systemd-run did not answer");
    if (r.ExitCode != 0) throw std::runtime_error("systemd-run failed with exit code " + std::to_string(r.ExitCode));
    return 1;
  });
}

int TOrdExutClass::SetSystemShutDown(int32_t seconds) {
  return ScheduleSystemStop(seconds, "poweroff", "OrdExut-> TOrdExutClass.SetSystemShutDown: ");
}

int TOrdExutClass::SetSystemRestar(int32_t seconds) {
  return ScheduleSystemStop(seconds, "reboot", "OrdExut-> TOrdExutClass.SetSystemRestar: ");
}

int TOrdExutClass::CancelSystemShutDown() {
  return SafeCall("OrdExut-> TOrdExutClass.SetSystemRestar: ", 2, [&] {
    if (!StopPendingTimer(StopToken())) throw std::runtime_error("systemctl could not stop " + std::string(kTimerUnit) + ".timer");
    return 1;
  });
}

}  // namespace zel
