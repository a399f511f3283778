// Processor times from /proc/stat and temperatures from the thermal zones of sysfs.
#include "platform/uCpuStat.h"
#include "platform/linux/uProcFiles.h"
#include "core/uText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace zel::platform {

// Linux keeps no load figure of its own: the load comes from two samples of /proc/stat.
std::optional<double> ReadProcessorLoad() { return std::nullopt; }

std::optional<TCpuTimes> ReadCpuTimes(const std::string& source) {
  const std::string statFile = source.empty() ? "/proc/stat" : source;
  std::ifstream f(statFile);
  if (!f) throw std::runtime_error("cannot read " + statFile);
  return ParseCpuTimes(f);
}

std::optional<TCpuTimes> ParseCpuTimes(std::istream& f) {
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("cpu ", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    // user nice system idle iowait irq softirq steal; guest times are already inside user and nice.
    // Plain unsigned decimals only: a stream read would take "-4" as a huge count, and a sum that overflows
    // would make the busy time exceed the total.
    std::vector<uint64_t> v;
    for (std::string field; v.size() < 8 && in >> field;) {
      auto x = TryStrToInt<uint64_t>(field);
      if (!x) break;
      v.push_back(*x);
    }
    if (v.size() < 4) return std::nullopt;
    v.resize(8, 0);
    TCpuTimes t;
    for (auto n : v)
      if (__builtin_add_overflow(t.Total, n, &t.Total)) return std::nullopt;
    t.Busy = t.Total - v[3] - v[4];
    return t;
  }
  return std::nullopt;
}

std::optional<int> ReadCpuTemperature(const std::string& source) {
  const std::string thermalRoot = source.empty() ? "/sys/class/thermal" : source;
  std::error_code ec;
  std::vector<std::pair<int, fs::path>> zones;
  for (auto& e : fs::directory_iterator(thermalRoot, ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind("thermal_zone", 0) != 0) continue;
    if (auto num = TryStrToInt<unsigned>(std::string_view(name).substr(12)); num && *num <= INT_MAX)
      zones.emplace_back(static_cast<int>(*num), e.path());
  }
  std::sort(zones.begin(), zones.end());
  std::optional<int> first;
  for (auto& [n, dir] : zones) {
    std::ifstream tf(dir / "temp");
    long milli = 0;
    if (!(tf >> milli)) continue;
    int degrees = static_cast<int>(milli / 1000);
    std::ifstream yf(dir / "type");
    std::string type;
    std::getline(yf, type);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"cpu", "pkg", "soc", "core"})
      if (type.find(word) != std::string::npos) return degrees;
    if (!first) first = degrees;
  }
  return first;
}

}  // namespace zel::platform
