// Equipment record and the WLAN scan, whose command the platform layer runs through the command runner.
#include "agent/terminal_info/uEquipInfo.h"

#include "common/uAppVersion.h"
#include "core/uText.h"
#include "agent/base/uSysHelpers.h"
#include "common/uSafeCall.h"
#include "platform/uNetworkManager.h"
#include "platform/uOsSystem.h"

namespace zel {

std::string TEquipInfoClass::SignalToDbm(int quality) {
  // The half is exact (81 gives -59.5) and only the result is truncated toward zero (-59).
  double dbm = quality / 2.0 - 100.0;
  return std::to_string(static_cast<int>(dbm));
}

void TEquipInfoClass::AddAccessPoints(const std::vector<platform::TAccessPoint>& points, TWlanInfoArr& arr) {
  for (auto& p : points) {
    arr.push_back(TWlanInfo{p.Bssid, {}});
    if (!p.Signal.empty()) arr.back().dBm = SignalToDbm(StrToInt(p.Signal));
  }
}

bool TEquipInfoClass::GetWlanInfoArr(TWlanInfoArr& AWlanInfoArr) {
  return SafeCall("TTEquipInfoClass.GetWlanInfoArr: ", false, [&] {
    auto points = platform::ScanAccessPoints(RunCommand);
    if (!points) return false;
    AddAccessPoints(*points, AWlanInfoArr);
    return true;
  });
}

bool TEquipInfoClass::GetEquipInfo(TEquipInfo& AEquipInfo) {
  return SafeCall("TEquipInfoClass.GetEquipInfo: ", false, [&] {
    AEquipInfo = TEquipInfo{};
    AEquipInfo.SoftwareVersion = AppVersion;
    AEquipInfo.aSysVersion = GetWindowsVersion();
    AEquipInfo.lSysVersion =
        SafeCall("TEquipInfoClass.GetEquipInfo: ", std::string(), [] { return platform::OsVersionText(); });
    return true;
  });
}

}  // namespace zel
