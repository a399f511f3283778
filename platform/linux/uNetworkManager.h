// NetworkManager's terse output (nmcli -t): the readers behind the connection names and the WLAN scan.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/uNetworkManager.h"

namespace zel::platform {

// Splits one terse line into its fields: ':' separates, "\:" and "\\" are a literal colon and backslash.
std::vector<std::string> SplitTerseFields(const std::string& line);
// "DEVICE:CONNECTION" lines; "--" or empty means no connection.
std::vector<std::pair<std::string, std::string>> ParseConnectionNames(const std::string& output);
// "BSSID:SIGNAL" lines. A line with a BSSID starts an access point; a signal belongs to the latest one, and one
// before any access point is ignored.
std::vector<TAccessPoint> ParseWifiList(const std::string& output);

}  // namespace zel::platform
