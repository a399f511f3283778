// The command record: one command of the cloud as the executor parsed it. Passed by value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

// The values of `installApp`; `filesVersion` and `packageNames` are only logged.
struct TInstallerInfo {
  std::string filesUrl;
  std::string filesVersion;
  std::string packageNames;
  std::string md5;  // expected MD5 of the installer, hexadecimal, compared without regard to case
};

struct TOrderMeg {
  std::string OrderName;           // the command word as spelled in the command table
  std::string MsgSign;             // returned unchanged in the reply
  int32_t IntValue = 0;            // integer commands
  std::string StrValue;            // text commands
  std::vector<std::string> StrList;  // downloadFilePath: each element as JSON text
  TInstallerInfo InstallerInfo;    // installApp
};

}  // namespace zel
