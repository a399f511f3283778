// What the system's network manager knows beyond the adapter list: the connection each device carries, and the
// WLAN access points in range.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

// Runs a console command line and answers its output (empty on failure). The caller's own runner, so that
// these runs queue behind the caller's other commands.
using TCommandRunner = std::function<std::string(const std::string& commandLine)>;

// Device name -> name of the connection it carries, in the manager's order; devices without a connection are
// left out. Empty when no manager answers.
std::vector<std::pair<std::string, std::string>> ConnectionNames(const TCommandRunner& run);

struct TAccessPoint {
  std::string Bssid;   // as the system lists it: the byte pairs joined by ':'
  std::string Signal;  // signal quality in percent as listed, trimmed, without '%'; empty when none was listed
};
// The access points in range, in the order the system lists them; nullopt when the scan printed nothing (no
// WLAN service).
std::optional<std::vector<TAccessPoint>> ScanAccessPoints(const TCommandRunner& run);

}  // namespace zel::platform
