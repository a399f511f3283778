// On Windows the agent runs in the desktop user's own session (a program of that user's logon, with its tray
// icon), so a program it starts is already there, and the wallpaper is set by the system-parameters call,
// written to the user's profile and broadcast to every window.
#include "platform/uDesktopSession.h"

#include <windows.h>

#include <stdexcept>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform {

std::string DesktopSessionProblem(const TDesktopSession& /*session*/) { return {}; }

TSessionCommand InDesktopSession(const TDesktopSession& /*session*/, const std::vector<std::string>& argv) {
  TSessionCommand cmd;
  if (argv.empty()) return cmd;
  cmd.Program = argv.front();
  cmd.Args.assign(argv.begin() + 1, argv.end());
  return cmd;
}

void SetDesktopWallpaper(const TDesktopSession& /*session*/, const std::string& picture,
                         const std::vector<std::string>& /*command*/, std::chrono::milliseconds /*wait*/,
                         std::stop_token /*stop*/) {
  std::wstring path = win::Widen(picture);
  if (!SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, path.data(), SPIF_UPDATEINIFILE | SPIF_SENDCHANGE))
    throw std::runtime_error(win::ErrorText(GetLastError()));
}

}  // namespace zel::platform
