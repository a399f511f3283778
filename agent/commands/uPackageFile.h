// What kind of installer a downloaded file is. A download keeps the last part of its address as its name, a
// query or a token included, so the name says nothing reliable: the file's own bytes decide.
#pragma once
#include <string>

namespace zel {

// True when `path` is a Debian package: an `ar` archive whose first member is "debian-binary", as the packaging tool
// writes it. False for anything else, a missing or unreadable file included. Never throws.
bool IsDebianPackage(const std::string& path);

}  // namespace zel
