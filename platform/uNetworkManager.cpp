// The reader of the WLAN tool's filtered BSSID listing.
#include "platform/uNetworkManager.h"

#include <sstream>

#include "core/uText.h"

namespace zel::platform {

std::vector<TAccessPoint> ParseBssidLines(const std::string& output) {
  std::vector<TAccessPoint> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // A line is checked for both kinds, in this order.
    if (line.find("BSSID") != std::string::npos) out.push_back(TAccessPoint{Trim(line.substr(colon + 1)), {}});
    if (line.find("信号") != std::string::npos && !out.empty()) {
      const size_t from = colon + 2;
      const size_t percent = line.find('%');
      std::string quality;
      if (from < line.size() && (percent == std::string::npos || percent >= from))
        quality = line.substr(from, percent == std::string::npos ? std::string::npos : percent - from);
      out.back().Signal = Trim(quality);
    }
  }
  return out;
}

}  // namespace zel::platform
