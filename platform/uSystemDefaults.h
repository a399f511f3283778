// The defaults of the settings that name a tool or a path of the operating system: each system gives its own,
// while the settings' keys and meaning stay the same everywhere.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

struct TSystemDefaults {
  std::string InstalledApps;     // where the installed-application list is read ([Platform] DpkgStatus)
  std::string PackageCommand;    // installs a downloaded system package, its path appended ([Install])
  std::string WallpaperCommand;  // sets the desktop picture: %f its path, %u its file URI ([Desktop])
  std::string DefaultWallpaper;  // the picture the terminal falls back to ([Desktop])
};

// This system's values. Thread-safe; the same object for the whole process.
const TSystemDefaults& SystemDefaults();

// The drive map of a fresh installation ([Drives]) for a program living in `appPath` (ends with '/'): each drive
// letter of the paths the system uses with the folder it stands for here, in the order the settings file lists them.
std::vector<std::pair<char, std::string>> DefaultDrives(const std::string& appPath);

}  // namespace zel::platform
