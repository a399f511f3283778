// Equipment record and the WLAN scan through NetworkManager's command-line tool.
#include "agent/terminal_info/uEquipInfo.h"

#include <sstream>

#include "common/uAppVersion.h"
#include "core/uText.h"
#include "agent/base/uSysHelpers.h"
#include "common/uSafeCall.h"
#include "platform/uOsSystem.h"

namespace zel {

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

std::string TEquipInfoClass::SignalToDbm(int quality) {
  // The half is exact (81 gives -59.5) and only the result is truncated toward zero (-59).
  double dbm = quality / 2.0 - 100.0;
  return std::to_string(static_cast<int>(dbm));
}

void TEquipInfoClass::ParseWlanList(const std::string& output, TWlanInfoArr& arr) {
  std::istringstream in(output);
  std::string line;
  bool started = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) continue;
    auto fields = SplitTerseFields(line);
    std::string bssid = Trim(fields[0]);
    if (!bssid.empty()) {
      arr.push_back(TWlanInfo{bssid, {}});
      started = true;
    }
    // A signal without an access point before it has nothing to belong to.
    if (fields.size() < 2 || !started) continue;
    std::string q = Trim(fields[1]);
    if (!q.empty() && q.back() == '%') q = Trim(q.substr(0, q.size() - 1));
    if (q.empty()) continue;
    arr.back().dBm = SignalToDbm(StrToInt(q));
  }
}

bool TEquipInfoClass::GetWlanInfoArr(TWlanInfoArr& AWlanInfoArr) {
  return SafeCall("TTEquipInfoClass.GetWlanInfoArr: ", false, [&] {
    std::string output = RunCommand(kWlanScanCommand);
    if (output.empty()) return false;
    ParseWlanList(output, AWlanInfoArr);
    return true;
  });
}

bool TEquipInfoClass::GetEquipInfo(TEquipInfo& AEquipInfo) {
  return SafeCall("TEquipInfoClass.GetEquipInfo: ", false, [&] {
    AEquipInfo = TEquipInfo{};
    AEquipInfo.SoftwareVersion = AppVersion;
    AEquipInfo.aSysVersion = GetWindowsVersion();
    AEquipInfo.lSysVersion = SafeCall("TEquipInfoClass.GetEquipInfo: ", std::string(), [] {
      auto v = platform::GetOsVersion();
      return v.Name.empty() ? "Linux " + v.Release : v.Name + ", Linux " + v.Release;
    });
    return true;
  });
}

}  // namespace zel
