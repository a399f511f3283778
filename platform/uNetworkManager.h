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

// The command line whose output ParseBssidLines reads: the WLAN tool's BSSID listing, filtered by the command
// interpreter to its BSSID lines and its signal lines (labelled "信号" in the tool's Chinese-language output).
inline constexpr const char* kBssidListingCommand = "netsh wlan show networks mode=bssid | findstr /r \"BSSID 信号\"";
// The access points of that listing, in its order. A line holding "BSSID" and ":" starts one, its BSSID the rest of
// the line after the first ":", trimmed. A line holding "信号" and ":" gives the latest one its signal: the text from
// the second character after the first ":" up to the first "%" (to the line's end without one), trimmed. A signal
// line before any BSSID line is ignored. The signal is passed on as listed, a number or not.
std::vector<TAccessPoint> ParseBssidLines(const std::string& output);

}  // namespace zel::platform
