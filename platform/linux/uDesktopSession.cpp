// The session bus is answered when its socket accepts a connection; the user is looked up in the password
// database. The wallpaper is set by the configured tool run in the session.
#include "platform/uDesktopSession.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/uChildProcess.h"

namespace zel::platform {
namespace {

// The socket of the first unix transport of a D-Bus address ("unix:path=..." or "unix:abstract=...", with
// further ",key=value" parts and ";"-separated alternatives); nullopt when there is none.
std::optional<sockaddr_un> UnixSocketOf(const std::string& address) {
  size_t start = 0;
  while (start <= address.size()) {
    size_t end = address.find(';', start);
    if (end == std::string::npos) end = address.size();
    const std::string entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.rfind("unix:", 0) != 0) continue;
    size_t p = 5;
    while (p < entry.size()) {
      size_t comma = entry.find(',', p);
      if (comma == std::string::npos) comma = entry.size();
      const std::string kv = entry.substr(p, comma - p);
      p = comma + 1;
      const bool abstract = kv.rfind("abstract=", 0) == 0;
      if (!abstract && kv.rfind("path=", 0) != 0) continue;
      const std::string name = kv.substr(abstract ? 9 : 5);
      sockaddr_un sa{};
      sa.sun_family = AF_UNIX;
      const size_t room = sizeof sa.sun_path - (abstract ? 1 : 0) - 1;
      if (name.empty() || name.size() > room) return std::nullopt;
      std::memcpy(sa.sun_path + (abstract ? 1 : 0), name.data(), name.size());
      return sa;
    }
  }
  return std::nullopt;
}

socklen_t LengthOf(const sockaddr_un& sa) {
  const bool abstract = sa.sun_path[0] == '\0';
  const size_t n = abstract ? 1 + std::strlen(sa.sun_path + 1) : std::strlen(sa.sun_path) + 1;
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
}

bool Answers(const sockaddr_un& sa) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&sa), LengthOf(sa)) == 0;
  close(fd);
  return ok;
}

std::optional<uid_t> UidOf(const std::string& user) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return found->pw_uid;
}

bool IsCaller(const std::string& user) {
  if (user.empty()) return true;
  auto uid = UidOf(user);
  return uid && *uid == geteuid();
}

}  // namespace

std::string DesktopSessionProblem(const TDesktopSession& session) {
  if (session.BusAddress.empty()) return "no desktop session: its bus address (DBUS_SESSION_BUS_ADDRESS) is not set";
  if (!session.User.empty() && !UidOf(session.User)) return "the desktop user " + session.User + " does not exist";
  auto sa = UnixSocketOf(session.BusAddress);
  if (!sa) return "the desktop session's bus address " + session.BusAddress + " names no local socket";
  if (!Answers(*sa)) return "the desktop session's bus " + session.BusAddress + " does not answer";
  return {};
}

TSessionCommand InDesktopSession(const TDesktopSession& session, const std::vector<std::string>& argv) {
  TSessionCommand c;
  c.Env = {{"DBUS_SESSION_BUS_ADDRESS", session.BusAddress}};
  if (IsCaller(session.User)) {
    c.Program = argv.empty() ? std::string() : argv.front();
    if (!argv.empty()) c.Args.assign(argv.begin() + 1, argv.end());
    return c;
  }
  // runuser keeps the environment given here and sets the user's HOME, USER and LOGNAME.
  c.Program = "runuser";
  c.Args = {"-u", session.User, "--"};
  c.Args.insert(c.Args.end(), argv.begin(), argv.end());
  return c;
}

void SetDesktopWallpaper(const TDesktopSession& session, const std::string& /*picture*/,
                         const std::vector<std::string>& command, std::chrono::milliseconds wait,
                         std::stop_token stop) {
  if (command.empty()) throw std::runtime_error("no wallpaper command set");
  if (std::string problem = DesktopSessionProblem(session); !problem.empty()) throw std::runtime_error(problem);
  const TSessionCommand cmd = InDesktopSession(session, command);
  TChildProcess child;
  TChildProcess::TOptions o;
  o.Env = cmd.Env;
  if (!child.Start(cmd.Program, cmd.Args, o)) throw std::runtime_error(command.front() + " cannot be started");
  const auto code = child.Wait(wait, std::move(stop));
  if (!code) {
    child.Stop();
    throw std::runtime_error(command.front() + " did not answer");
  }
  if (*code != 0) throw std::runtime_error(command.front() + " failed with exit code " + std::to_string(*code));
}

}  // namespace zel::platform
