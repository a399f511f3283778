// The desktop user's session, where a program that changes that user's desktop (its wallpaper) has to run:
// the address of the session's message bus and the user who owns it. The agent itself is a system service
// with neither; a program it starts as root without them can succeed and change nothing on the screen.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

struct TDesktopSession {
  std::string BusAddress;  // as DBUS_SESSION_BUS_ADDRESS gives it
  std::string User;        // the session's user; empty: the caller's own
};

// Why a program cannot run in `session` now (no bus address, a bus that does not answer, an unknown user);
// empty when it can. Never throws.
std::string DesktopSessionProblem(const TDesktopSession& session);

// The program and arguments that run `argv` as the session's user (`runuser` when that is not the caller's
// user), and the environment it needs there.
struct TSessionCommand {
  std::string Program;
  std::vector<std::string> Args;
  std::vector<std::pair<std::string, std::string>> Env;
};
TSessionCommand InDesktopSession(const TDesktopSession& session, const std::vector<std::string>& argv);

}  // namespace zel::platform
