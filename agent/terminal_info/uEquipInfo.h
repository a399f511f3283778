// Equipment versions of the terminal and the WLAN access points it sees, for the reports sent after every
// (re)connection.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "agent/terminal_info/uInfoRecords.h"
#include "platform/uNetworkManager.h"

namespace zel {

using TEquipCollEvent = std::function<void(const std::string&)>;

class TEquipInfoClass {
 public:
  TEquipInfoClass() = default;

  // SoftwareVersion, aSysVersion (see docs/terminal-info.md) and the system's own version text in lSysVersion;
  // every other field empty. Never throws; answers true.
  bool GetEquipInfo(TEquipInfo& AEquipInfo);
  // Appends the listed access points. False with no entry when the scan printed nothing; false with a log line
  // and the entries read so far when a line could not be read. Never throws.
  bool GetWlanInfoArr(TWlanInfoArr& AWlanInfoArr);

  // Appends the scanned access points to `arr`; throws std::invalid_argument on a signal that is not a whole
  // number, leaving the entries read so far. Public for tests.
  static void AddAccessPoints(const std::vector<platform::TAccessPoint>& points, TWlanInfoArr& arr);
  // A signal quality in percent as dBm: q / 2 - 100, truncated toward zero ("-59" for 81).
  static std::string SignalToDbm(int quality);

  // Optional observer; no operation passes texts to it.
  void SetOnEquipCollEvent(TEquipCollEvent event) { FEquipCollEvent = std::move(event); }

 private:
  TEquipCollEvent FEquipCollEvent;
};

}  // namespace zel
