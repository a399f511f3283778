// Windows keeps no network manager apart from the adapter list: the name users see of a connection is the
// adapter's friendly name, which the adapter list already gives, so there are no connection names to add. The
// WLAN scan runs the system's WLAN tool through the caller's command runner and reads its filtered listing.
#include "platform/uNetworkManager.h"

namespace zel::platform {

std::vector<std::pair<std::string, std::string>> ConnectionNames(const TCommandRunner& /*run*/) { return {}; }

std::optional<std::vector<TAccessPoint>> ScanAccessPoints(const TCommandRunner& run) {
  const std::string output = run(kBssidListingCommand);
  if (output.empty()) return std::nullopt;
  return ParseBssidLines(output);
}

}  // namespace zel::platform
