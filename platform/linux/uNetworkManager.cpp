// Connection names and the WLAN scan through NetworkManager's command-line tool, run by the caller's runner.
#include "platform/linux/uNetworkManager.h"

#include <sstream>

#include "core/uText.h"

namespace zel::platform {

std::vector<std::string> SplitTerseFields(const std::string& line) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      out.back() += line[++i];
    } else if (c == ':') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseConnectionNames(const std::string& output) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto f = SplitTerseFields(line);
    if (f.size() < 2 || f[0].empty() || f[1].empty() || f[1] == "--") continue;
    out.emplace_back(f[0], f[1]);
  }
  return out;
}

std::vector<TAccessPoint> ParseWifiList(const std::string& output) {
  std::vector<TAccessPoint> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) continue;
    auto fields = SplitTerseFields(line);
    std::string bssid = Trim(fields[0]);
    if (!bssid.empty()) out.push_back(TAccessPoint{bssid, {}});
    if (fields.size() < 2 || out.empty()) continue;
    std::string q = Trim(fields[1]);
    if (!q.empty() && q.back() == '%') q = Trim(q.substr(0, q.size() - 1));
    if (q.empty()) continue;
    out.back().Signal = q;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ConnectionNames(const TCommandRunner& run) {
  return ParseConnectionNames(run("nmcli -t -f DEVICE,CONNECTION device status 2>/dev/null"));
}

std::optional<std::vector<TAccessPoint>> ScanAccessPoints(const TCommandRunner& run) {
  std::string output = run("nmcli -t -f BSSID,SIGNAL device wifi list 2>/dev/null");
  if (output.empty()) return std::nullopt;
  return ParseWifiList(output);
}

}  // namespace zel::platform
