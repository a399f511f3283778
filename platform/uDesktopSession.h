// The desktop user's session, where a program that changes that user's desktop (its wallpaper) has to run:
// the address of the session's message bus and the user who owns it. The agent itself is a system service
// with neither; a program it starts as root without them can succeed and change nothing on the screen.
#pragma once
#include <chrono>
#include <stop_token>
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

// Makes `picture` (an absolute path) the desktop wallpaper of the session's user. Where the system sets it
// through a tool, `command` is that tool with its arguments, the picture already in them, run in `session` and
// waited for at most `wait` (or until `stop`); where the system has a call of its own for it, that call is made
// and `command` is not used. Throws std::runtime_error with the reason when the wallpaper could not be set.
void SetDesktopWallpaper(const TDesktopSession& session, const std::string& picture,
                         const std::vector<std::string>& command, std::chrono::milliseconds wait,
                         std::stop_token stop = {});

}  // namespace zel::platform
