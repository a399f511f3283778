// The installed-application list of this machine: the packages of the dpkg status database.
#pragma once
#include <istream>
#include <string>

#include "agent/terminal_info/uInfoRecords.h"

namespace zel {

// Appends one entry per installed package of a dpkg status text, in the order of the text: `Package` as name
// and package name, `Version` (empty when missing), `Installed-Size` (KiB) x 1024 as the size (0 when missing
// or not a whole number). Packages whose status is not "installed" are skipped.
void ParseDpkgStatus(std::istream& in, TAppInfoArr& apps);

// The same over the file `path`. Throws std::runtime_error when the file cannot be read.
void ReadDpkgStatus(const std::string& path, TAppInfoArr& apps);

}  // namespace zel
