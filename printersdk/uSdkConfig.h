// The library's settings file zelprintersdkconfig.ini, read once at load: device names and speed of the two
// links, the COM port map, the sysfs root of USB discovery and the ANSI code page.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "platform/uDriveMap.h"

namespace zel::printersdk {

// A minimal profile-file reader with the Windows rules: section and key names compare without case,
// values are trimmed, a missing file or key gives the default.
class TProfile {
 public:
  bool Load(const std::filesystem::path& file);
  void LoadText(const std::string& text);
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // Keys of a section in file order, with their values.
  std::map<std::string, std::string> Section(const std::string& section) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> FValues;  // lower-case names
  std::map<std::string, std::map<std::string, std::string>> FNames;   // lower-case -> key as written
};

struct TSdkConfig {
  std::string LabelModeName;      // [Label] ModeName
  int LabelBaudRate = 115200;     // [Label] BaudRate
  std::string PosModeName;        // [Pos] ModeName
  bool PosStatusForm = false;     // [Pos] StatusForm (kept, no effect)
  platform::TPortMap Ports;       // [Ports] COMn=<device>; default: the system's own serial port n
  std::string SysfsRoot;          // [Usb] SysfsRoot; empty: the system's own device records
  std::string CodePage;           // [Sdk] CodePage; empty = the locale's charset (UTF-8 for C/POSIX)

  static TSdkConfig Read(const TProfile& profile);
  static TSdkConfig Load(const std::filesystem::path& file);
};

}  // namespace zel::printersdk
