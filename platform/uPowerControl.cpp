// The parameter lines of a shutdown tool that counts in seconds.
#include "platform/uPowerControl.h"

namespace zel::platform {

std::vector<std::string> ShutdownToolRuns(TPowerAction action, int seconds) {
  const char* verb = action == TPowerAction::PowerOff ? "/s" : "/r";
  return {kShutdownCancelParameters, std::string(verb) + " /f /t " + std::to_string(seconds)};
}

}  // namespace zel::platform
