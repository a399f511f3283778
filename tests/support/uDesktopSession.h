// A private desktop for tests: Xvfb on a free display, a session bus, the dunst notification server and the
// trayer XEmbed tray host, all stopped with the object. Plus the few X tools the tests drive it with.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uWaitUntil.h"

namespace zel::test {

// True when every program of a desktop session is installed; `missing` names the first one absent.
inline bool DesktopProgramsPresent(std::string& missing) {
  for (const char* p : {"Xvfb", "dbus-daemon", "dunst", "trayer", "xdotool", "xwininfo", "import"}) {
    std::string cmd = std::string("command -v ") + p + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      missing = p;
      return false;
    }
  }
  return true;
}

// Runs a shell command line; its standard output, trailing line end removed.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

struct TWindowGeometry {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

class TDesktopSession {
 public:
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 800;

  // Starts everything; Ready() tells whether it worked, Error() why not.
  TDesktopSession() { FReady = Start(); }
  ~TDesktopSession() {
    FTray.Stop(std::chrono::milliseconds(1000));
    FDunst.Stop(std::chrono::milliseconds(1000));
    FBus.Stop(std::chrono::milliseconds(1000));
    FX.Stop(std::chrono::milliseconds(1000));
  }
  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }
  const std::string& Display() const { return FDisplay; }
  const std::string& Bus() const { return FBusAddress; }
  // The environment a program on this desktop needs.
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"DISPLAY", FDisplay}, {"DBUS_SESSION_BUS_ADDRESS", FBusAddress}};
  }
  // A shell command run against this desktop.
  std::string Run(const std::string& command) const {
    return Capture("DISPLAY='" + FDisplay + "' DBUS_SESSION_BUS_ADDRESS='" + FBusAddress + "' " + command +
                   " 2>/dev/null");
  }
  // Windows docked in the tray host (the icons), as X ids.
  std::vector<std::string> TrayIcons() const {
    std::vector<std::string> ids;
    std::istringstream in(Run("xwininfo -tree -id " + FPanel));
    std::string line;
    // The panel's own children are trayer's boxes; an icon is a window nested below them with a size.
    int depth = 0;
    while (std::getline(in, line)) {
      size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos || line.compare(indent, 2, "0x") != 0) continue;
      depth = static_cast<int>(indent);
      if (depth >= 8) ids.push_back(line.substr(indent, line.find(' ', indent) - indent));
    }
    return ids;
  }
  std::optional<TWindowGeometry> Geometry(const std::string& id) const {
    std::istringstream in(Run("xdotool getwindowgeometry --shell " + id));
    TWindowGeometry g;
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq);
      int v = std::atoi(line.c_str() + eq + 1);
      if (k == "X") g.X = v, ++seen;
      if (k == "Y") g.Y = v, ++seen;
      if (k == "WIDTH") g.Width = v, ++seen;
      if (k == "HEIGHT") g.Height = v, ++seen;
    }
    if (seen < 4) return std::nullopt;
    return g;
  }
  // The visible window with exactly this name, empty when none.
  std::string VisibleWindow(const std::string& name) const {
    std::string ids = Run("xdotool search --onlyvisible --name '^" + name + "$'");
    return ids.substr(0, ids.find('\n'));
  }
  void Click(int x, int y, int button = 1) const {
    Run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " +
        std::to_string(button));
  }
  void Key(const std::string& window, const std::string& keys) const {
    Run("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys);
  }
  // A picture of the whole screen.
  void Screenshot(const std::string& file) const { Run("import -window root '" + file + "'"); }

 private:
  bool Start() {
    std::string missing;
    if (!DesktopProgramsPresent(missing)) return Fail(missing + " is not installed");
    // Xvfb picks a free display itself and writes its number on descriptor 3.
    platform::TChildProcess::TOptions o;
    std::string numFile = FDir.Path() + "display";
    if (!FX.Start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 " +
                                        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) +
                                        "x24 3>'" + numFile + "' 2>/dev/null"},
                  o))
      return Fail("Xvfb did not start");
    if (!WaitUntil([&] { return ReadFile(numFile).find('\n') != std::string::npos; }, std::chrono::seconds(20)))
      return Fail("Xvfb gave no display");
    FDisplay = ":" + std::to_string(std::atoi(ReadFile(numFile).c_str()));
    std::string busFile = FDir.Path() + "bus";
    if (!FBus.Start("/bin/sh", {"-c", "exec dbus-daemon --session --nofork --nopidfile --print-address=3 3>'" +
                                          busFile + "' 2>/dev/null"},
                    o))
      return Fail("dbus-daemon did not start");
    if (!WaitUntil([&] { return ReadFile(busFile).find('\n') != std::string::npos; }, std::chrono::seconds(20)))
      return Fail("dbus-daemon gave no address");
    FBusAddress = ReadFile(busFile);
    FBusAddress.erase(FBusAddress.find('\n'));
    o.Env = Env();
    if (!FDunst.Start("/bin/sh", {"-c", "exec dunst >/dev/null 2>&1"}, o)) return Fail("dunst did not start");
    if (!WaitUntil([&] {
          return Run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                     "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications")
                     .find("boolean true") != std::string::npos;
        },
                   std::chrono::seconds(20)))
      return Fail("dunst did not take the notification service");
    if (!FTray.Start("/bin/sh", {"-c", "exec trayer --edge bottom --align right --widthtype request --height 32 "
                                       "--SetDockType true >/dev/null 2>&1"},
                     o))
      return Fail("trayer did not start");
    if (!WaitUntil([&] { return !(FPanel = VisibleWindow("panel")).empty(); }, std::chrono::seconds(20)))
      return Fail("trayer shows no panel");
    return true;
  }
  bool Fail(const std::string& why) {
    FError = why;
    return false;
  }

  TTempDir FDir;
  platform::TChildProcess FX, FBus, FDunst, FTray;
  std::string FDisplay, FBusAddress, FPanel;
  std::string FError;
  bool FReady = false;
};

}  // namespace zel::test
