// The smallest file the agent takes for a Debian package: an ar archive whose first member is "debian-binary".
// Enough for tests whose package command is a stand-in that never opens it.
#pragma once
#include <string>

namespace zel::test {

inline std::string MinimalDebianPackage() {
  return std::string("!<arch>\n") + "debian-binary   " + "0           0     0     100644  4         `\n" + "2.0\n";
}

}  // namespace zel::test
