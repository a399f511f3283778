// The installed-application list of this machine: the packages of the dpkg status database.
#pragma once
#include <istream>
#include <vector>

#include "platform/uInstalledApps.h"

namespace zel::platform {

// Appends one entry per installed package of a dpkg status text, in the order of the text: `Package` as name,
// `Version` (empty when missing), `Installed-Size` (KiB) x 1024 as the size (0 when missing or not a whole
// number). Packages whose status is not "installed" are skipped.
void ParseDpkgStatus(std::istream& in, std::vector<TInstalledApp>& apps);

}  // namespace zel::platform
