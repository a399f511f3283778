// Windows' own places behind the settings that name a system tool or path.
#include "platform/uSystemDefaults.h"

namespace zel::platform {

const TSystemDefaults& SystemDefaults() {
  // The installed applications come from the registry's uninstall list (no file to name); installers run
  // through the command interpreter; the wallpaper is set through the system-parameters call.
  static const TSystemDefaults defaults{
      "",
      "cmd.exe /c",
      "",
      "C:\\Windows\\Web\\Wallpaper\\Windows\\img0.jpg",
  };
  return defaults;
}

std::vector<std::pair<char, std::string>> DefaultDrives(const std::string&) {
  // The drives are the machine's own: C: is C:\ and D: is D:\ (written with '/', the drive map's separator,
  // which Windows takes as well).
  return {{'C', "C:/"}, {'D', "D:/"}};
}

}  // namespace zel::platform
