// A private desktop for tests: Xvfb on a free display, a session bus, the dunst notification server and a tray
// host, all stopped with the object. The tray is trayer (the XEmbed system tray) or, for a desktop that hosts only
// StatusNotifierItems, status-notifier-watcher with gtk-sni-tray-standalone. Plus the few X tools the tests
// drive it with.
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

enum class TTrayHost { XEmbed, StatusNotifier };

// True when every program of a desktop session with this tray is installed; `missing` names the first one absent.
inline bool DesktopProgramsPresent(std::string& missing, TTrayHost tray = TTrayHost::XEmbed) {
  std::vector<const char*> programs = {"Xvfb", "dbus-daemon", "dunst", "xdotool", "xwininfo", "import"};
  if (tray == TTrayHost::XEmbed) programs.push_back("trayer");
  else programs.insert(programs.end(), {"status-notifier-watcher", "gtk-sni-tray-standalone", "gdbus"});
  for (const char* p : programs) {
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

  // The bar of gtk-sni-tray-standalone: along the bottom edge, icons of this size packed at its right end.
  static constexpr int kSniBarHeight = 32;

  // Starts everything; Ready() tells whether it worked, Error() why not.
  explicit TDesktopSession(TTrayHost tray = TTrayHost::XEmbed) : FTrayHost(tray) { FReady = Start(); }
  ~TDesktopSession() {
    FTray.Stop(std::chrono::milliseconds(1000));
    FWatcher.Stop(std::chrono::milliseconds(1000));
    FDunst.Stop(std::chrono::milliseconds(1000));
    FBus.Stop(std::chrono::milliseconds(1000));
    FX.Stop(std::chrono::milliseconds(1000));
  }
  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }
  const std::string& Display() const { return FDisplay; }
  const std::string& Bus() const { return FBusAddress; }
  // The environment a program on this desktop needs. A UTF-8 locale whatever the caller's (a bare root has
  // none): the window titles and texts are Chinese, and gdbus and the X tools print them only under one.
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"DISPLAY", FDisplay}, {"DBUS_SESSION_BUS_ADDRESS", FBusAddress}, {"LC_ALL", "C.UTF-8"}};
  }
  // A shell command run against this desktop.
  std::string Run(const std::string& command) const {
    return Capture("LC_ALL=C.UTF-8 DISPLAY='" + FDisplay + "' DBUS_SESSION_BUS_ADDRESS='" + FBusAddress + "' " +
                   command + " 2>/dev/null");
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
    MoveTo(x, y);
    Run("xdotool click " + std::to_string(button));
  }
  // Moves the pointer and waits until it is there (a move to where it is already would wait for nothing).
  void MoveTo(int x, int y) const {
    std::string where = Run("xdotool getmouselocation --shell");
    if (where.find("X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n") != std::string::npos) return;
    Run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
  }
  void Key(const std::string& window, const std::string& keys) const {
    Run("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys);
  }
  // StatusNotifierItem tray: the items the watcher holds (their bus names, in the watcher's order).
  std::vector<std::string> SniItems() const {
    std::string out = WatcherProperty("RegisteredStatusNotifierItems");
    std::vector<std::string> names;
    for (size_t p = 0; (p = out.find('\'', p)) != std::string::npos;) {
      size_t e = out.find('\'', p + 1);
      if (e == std::string::npos) break;
      names.push_back(out.substr(p + 1, e - p - 1));
      p = e + 1;
    }
    return names;
  }
  // A property of the watcher as gdbus prints it, e.g. "(<true>,)"; empty when there is no watcher.
  std::string WatcherProperty(const std::string& name) const {
    return Run("gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher "
               "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher " + name);
  }
  // What the SNI host has written so far (it logs each icon it adds and removes).
  std::string HostLog() const { return ReadFile(HostLogFile()); }
  bool HasOwner(const std::string& busName) const {
    return Run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:" + busName)
               .find("boolean true") != std::string::npos;
  }
  // The SNI tray's bar, where its icons are.
  std::optional<TWindowGeometry> SniBar() const { return Geometry(FPanel); }
  // Ends the watcher, or starts a new one (true once it owns its name).
  void StopWatcher() { FWatcher.Stop(std::chrono::milliseconds(1000)); }
  bool StartWatcher() {
    platform::TChildProcess::TOptions o;
    o.Env = Env();
    return FWatcher.Start("/bin/sh", {"-c", "exec status-notifier-watcher >/dev/null 2>&1"}, o) &&
           WaitUntil([&] { return HasOwner("org.kde.StatusNotifierWatcher"); }, std::chrono::seconds(20));
  }
  // A picture of the whole screen.
  void Screenshot(const std::string& file) const { Run("import -window root '" + file + "'"); }

 private:
  bool Start() {
    std::string missing;
    if (!DesktopProgramsPresent(missing, FTrayHost)) return Fail(missing + " is not installed");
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
    if (!WaitUntil([&] { return HasOwner("org.freedesktop.Notifications"); }, std::chrono::seconds(20)))
      return Fail("dunst did not take the notification service");
    if (FTrayHost == TTrayHost::StatusNotifier) return StartSniTray(o);
    if (!FTray.Start("/bin/sh", {"-c", "exec trayer --edge bottom --align right --widthtype request --height 32 "
                                       "--SetDockType true >/dev/null 2>&1"},
                     o))
      return Fail("trayer did not start");
    if (!WaitUntil([&] { return !(FPanel = VisibleWindow("panel")).empty(); }, std::chrono::seconds(20)))
      return Fail("trayer shows no panel");
    return true;
  }
  // The watcher first, so that the host registers with it rather than starting one of its own.
  bool StartSniTray(const platform::TChildProcess::TOptions& o) {
    if (!StartWatcher()) return Fail("status-notifier-watcher did not take its name");
    if (!FTray.Start("/bin/sh", {"-c", "exec gtk-sni-tray-standalone --bottom --end --size " +
                                           std::to_string(kSniBarHeight) + " --log-level INFO >'" + HostLogFile() +
                                           "' 2>&1"},
                     o))
      return Fail("gtk-sni-tray-standalone did not start");
    if (!WaitUntil([&] { return !(FPanel = VisibleWindow("gtk-sni-tray-standalone")).empty(); },
                   std::chrono::seconds(20)))
      return Fail("gtk-sni-tray-standalone shows no bar");
    if (!WaitUntil([&] { return WatcherProperty("IsStatusNotifierHostRegistered").find("true") != std::string::npos; },
                   std::chrono::seconds(20)))
      return Fail("gtk-sni-tray-standalone did not become a host");
    return true;
  }
  bool Fail(const std::string& why) {
    FError = why;
    return false;
  }

  std::string HostLogFile() const { return FDir.Path() + "sni-host.log"; }

  TTrayHost FTrayHost;
  TTempDir FDir;
  platform::TChildProcess FX, FBus, FDunst, FWatcher, FTray;
  std::string FDisplay, FBusAddress, FPanel;
  std::string FError;
  bool FReady = false;
};

}  // namespace zel::test
