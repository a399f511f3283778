// Debian's tools and places behind the settings' defaults.
#include "platform/uSystemDefaults.h"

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

}  // namespace zel::platform
