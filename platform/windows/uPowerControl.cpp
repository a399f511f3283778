// Delayed power-off and restart through Windows' own `shutdown` tool, which counts in seconds: "/a" cancels a
// pending one, then "/s /f /t N" or "/r /f /t N" schedules the new one. Each run is started hidden through the
// shell's "open" verb and not waited for: "/a" with nothing pending ends with an error that is no failure here.
#include "platform/uPowerControl.h"

#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform {
namespace {

void RunShutdownTool(const std::string& parameters) {
  const std::wstring params = win::Widen(parameters);
  const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"shutdown", params.c_str(), nullptr, SW_HIDE));
  // The shell answers a value above 32 on success, else an error code.
  if (rc <= 32) throw std::runtime_error("shutdown " + parameters + " cannot be started: " + win::ErrorText(static_cast<DWORD>(rc)));
}

}  // namespace

void SchedulePowerAction(TPowerAction action, int seconds, std::stop_token /*stop*/) {
  if (seconds < 0) throw std::runtime_error("a delay of " + std::to_string(seconds) + " s is not possible");
  for (const auto& parameters : ShutdownToolRuns(action, seconds)) RunShutdownTool(parameters);
}

void CancelPowerAction(std::stop_token /*stop*/) { RunShutdownTool(kShutdownCancelParameters); }

}  // namespace zel::platform
