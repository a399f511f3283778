// The agent's settings file AppFiles/Config/Agent.ini: cloud address and secrets, network probes, drive and
// port maps, code page, headless answers. Documented in docs/settings.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uDriveMap.h"

namespace zel {

struct TAgentSettings {
  // [OpenApi]
  std::string BaseUrl;   // https origin of the Open API, no trailing '/'
  std::string Key;       // 16 characters
  std::string IV;        // 16 characters
  std::string CaFile;    // PEM bundle to trust instead of the system roots; empty: system roots
  // [Network]
  std::string PingTarget;
  std::string IpEchoUrl;
  std::string ProbeUrl;
  // [Drives], [Ports]
  platform::TDriveMap Drives;
  std::uint64_t DriveReserveMB = 200;  // [Drives] ReserveMB: what a download must leave free on its drive
  platform::TPortMap Ports;
  // [Platform]
  std::string CodePage;    // iconv name; empty: the locale's charset
  std::string DpkgStatus;  // the installed-package database
  // [Ui]
  bool UpgradeAnswer = false;  // headless answer to a non-forced upgrade prompt
  std::string UiMode = "auto";  // "auto": the desktop when a display opens; "desktop"; "headless"
  // [AiLibrary]
  std::uint64_t AiMaxExpandedBytes = 4ull << 30;  // a library package may not unpack to more than this
  // [Mqtt]
  std::uint64_t MqttMaxPacketBytes = 1u << 20;  // a received packet larger than this is refused, never held
  // [Install]
  std::string PackageCommand;  // program and arguments installing a .deb; its absolute path is appended
  // [Desktop]
  std::string WallpaperCommand;  // program and arguments; %f: the picture's absolute path, %u: its file:// URI
  std::string DefaultWallpaper;  // the picture set when the cloud offers none

  // Problems met while loading ("<Section>.<Key>: bad value ..., default used"), for the log once it exists.
  std::vector<std::string> Warnings;

  // The Open API settings still at the development values shipped with the agent ("BaseUrl", "Key", "IV"),
  // which no production cloud accepts; empty when every one was set.
  std::vector<std::string> DevelopmentValuesLeft() const;

  // Defaults for a program living in `appPath` (ends with '/').
  static TAgentSettings Defaults(const std::string& appPath);
  // Reads `file` over the defaults. When the file is missing and `create` is true, writes it with every
  // default and mode 0600. A broken file or a bad value never throws: defaults are used and noted.
  static TAgentSettings Load(const std::string& file, const std::string& appPath, bool create);

  // The whole file as written for a fresh installation.
  static std::string DefaultFileText(const std::string& appPath);
};

}  // namespace zel
