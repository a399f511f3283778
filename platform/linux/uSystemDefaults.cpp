// Debian's tools and places behind the settings' defaults.
#include "platform/uSystemDefaults.h"

#include <filesystem>

namespace zel::platform {

const TSystemDefaults& SystemDefaults() {
  static const TSystemDefaults defaults{
      "/var/lib/dpkg/status",
      "apt-get install -y --allow-downgrades",
      "gsettings set org.gnome.desktop.background picture-uri %u",
      "/usr/share/images/desktop-base/desktop-background",
  };
  return defaults;
}

std::vector<std::pair<char, std::string>> DefaultDrives(const std::string& appPath) {
  // C: is the root; D: is drives/D/ beside the program (AppFiles/../drives/D/), so a plain start never needs root.
  namespace fs = std::filesystem;
  return {{'C', "/"}, {'D', fs::weakly_canonical(fs::path(appPath) / "drives" / "D").string() + "/"}};
}

}  // namespace zel::platform
