// Delayed power-off and restart of the terminal, and their cancellation. The platform layer keeps at most one
// pending, so a new command replaces a pending one.
#include <cstring>
#include <stdexcept>
#include <string>

#include "agent/commands/uOrderExecute.h"
#include "common/uSafeCall.h"
#include "platform/uPowerControl.h"

namespace zel {
namespace {

// The longest delay the terminal's own tool accepts (ten years).
constexpr int32_t kMaxDelay = 315360000;

}  // namespace

int TOrdExutClass::ScheduleSystemStop(int32_t seconds, const char* action, const std::string& errPrefix) {
  return SafeCall(errPrefix, 2, [&] {
    if (seconds < 0 || seconds > kMaxDelay)
      throw std::invalid_argument("delay " + std::to_string(seconds) + " s is outside 0.." + std::to_string(kMaxDelay));
    auto what = std::strcmp(action, "reboot") == 0 ? platform::TPowerAction::Restart : platform::TPowerAction::PowerOff;
    platform::SchedulePowerAction(what, seconds, StopToken());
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
    platform::CancelPowerAction(StopToken());
    return 1;
  });
}

}  // namespace zel
