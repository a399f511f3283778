// The applications installed on this machine, as the system's own package or uninstall records list them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::platform {

struct TInstalledApp {
  std::string Name;
  std::string Version;  // empty when the record has none
  int64_t Size = 0;     // installed size in bytes; 0 when unknown
};

// Appends the installed applications in the order the system keeps them. `source` names another record of
// the same kind to read instead (tests); empty: the machine's own. Throws std::runtime_error when the record
// cannot be read; the entries read so far stay in `apps`.
void ListInstalledApps(std::vector<TInstalledApp>& apps, const std::string& source = {});

}  // namespace zel::platform
