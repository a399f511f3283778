// Loading Agent.ini with defaults, validation and a fresh file on first start.
#include "common/uAgentSettings.h"

#include <cctype>
#include <filesystem>
#include <tuple>

#include "common/uIniFile.h"
#include "core/uText.h"
#include "platform/uOsFiles.h"
#include "platform/uSystemDefaults.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

// Defaults of a development installation; the cloud must hold the same key and IV.
constexpr const char* kDefaultBaseUrl = "https://127.0.0.1:18443";
constexpr const char* kDefaultKey = "ZelWinCloud2024K";
constexpr const char* kDefaultIV = "ZelWinCloud2024V";
constexpr const char* kDefaultPingTarget = "223.5.5.5";
constexpr const char* kDefaultIpEchoUrl = "http://ifconfig.me/ip";
constexpr const char* kDefaultProbeUrl = "http://www.baidu.com";

}  // namespace

TAgentSettings TAgentSettings::Defaults(const std::string& appPath) {
  TAgentSettings s;
  s.BaseUrl = kDefaultBaseUrl;
  s.Key = kDefaultKey;
  s.IV = kDefaultIV;
  s.PingTarget = kDefaultPingTarget;
  s.IpEchoUrl = kDefaultIpEchoUrl;
  s.ProbeUrl = kDefaultProbeUrl;
  for (const auto& [letter, folder] : platform::DefaultDrives(appPath)) s.Drives.Set(letter, folder);
  s.DpkgStatus = platform::SystemDefaults().InstalledApps;
  s.PackageCommand = platform::SystemDefaults().PackageCommand;
  s.WallpaperCommand = platform::SystemDefaults().WallpaperCommand;
  s.DefaultWallpaper = platform::SystemDefaults().DefaultWallpaper;
  return s;
}

std::vector<std::string> TAgentSettings::DevelopmentValuesLeft() const {
  std::vector<std::string> left;
  if (BaseUrl == kDefaultBaseUrl) left.push_back("BaseUrl");
  if (Key == kDefaultKey) left.push_back("Key");
  if (IV == kDefaultIV) left.push_back("IV");
  return left;
}

std::string TAgentSettings::DefaultFileText(const std::string& appPath) {
  std::string t;
  t += "[OpenApi]\r\nBaseUrl=" + std::string(kDefaultBaseUrl) + "\r\nKey=" + kDefaultKey + "\r\nIV=" + kDefaultIV +
       "\r\nCaFile=\r\n\r\n";
  t += "[Network]\r\nPingTarget=" + std::string(kDefaultPingTarget) + "\r\nIpEchoUrl=" + kDefaultIpEchoUrl +
       "\r\nProbeUrl=" + kDefaultProbeUrl + "\r\n\r\n";
  t += "[Drives]\r\n";
  for (const auto& [letter, folder] : platform::DefaultDrives(appPath))
    t += std::string(1, letter) + "=" + folder + "\r\n";
  t += "ReserveMB=" + std::to_string(TAgentSettings{}.DriveReserveMB) + "\r\n\r\n";
  t += "[Ports]\r\n\r\n";
  t += "[Platform]\r\nCodePage=\r\nDpkgStatus=" + platform::SystemDefaults().InstalledApps + "\r\n\r\n";
  t += "[Ui]\r\nMode=auto\r\nUpgradeAnswer=no\r\n\r\n";
  t += "[Install]\r\nPackageCommand=" + platform::SystemDefaults().PackageCommand + "\r\n\r\n";
  t += "[Desktop]\r\nWallpaperCommand=" + platform::SystemDefaults().WallpaperCommand +
       "\r\nDefaultWallpaper=" + platform::SystemDefaults().DefaultWallpaper + "\r\n\r\n";
  t += "[AiLibrary]\r\nMaxExpandedBytes=" + std::to_string(TAgentSettings{}.AiMaxExpandedBytes) + "\r\n\r\n";
  t += "[Mqtt]\r\nMaxPacketBytes=" + std::to_string(TAgentSettings{}.MqttMaxPacketBytes) + "\r\n";
  return t;
}

TAgentSettings TAgentSettings::Load(const std::string& file, const std::string& appPath, bool create) {
  TAgentSettings s = Defaults(appPath);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (create) {
      fs::create_directories(fs::path(file).parent_path(), ec);
      if (!platform::WriteWholeFile(file, DefaultFileText(appPath), 0600))
        s.Warnings.push_back("Agent.ini: cannot create " + file + ", defaults used");
    }
    return s;
  }
  try {
    TIniFile ini(file);
    auto bad = [&](const std::string& what, const std::string& value) {
      s.Warnings.push_back(what + ": bad value \"" + value + "\", default used");
    };
    auto text = [&](const char* sec, const char* key, std::string& field) {
      field = ini.ReadString(sec, key, field);
    };
    std::string base = ini.ReadString("OpenApi", "BaseUrl", s.BaseUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.rfind("https://", 0) == 0 && base.size() > 8)
      s.BaseUrl = base;
    else
      bad("OpenApi.BaseUrl", base);
    for (auto [key, field] : {std::pair{"Key", &s.Key}, std::pair{"IV", &s.IV}}) {
      std::string v = ini.ReadString("OpenApi", key, *field);
      if (v.size() == 16)
        *field = v;
      else
        bad(std::string("OpenApi.") + key, v.empty() ? v : "(" + std::to_string(v.size()) + " characters)");
    }
    text("OpenApi", "CaFile", s.CaFile);
    text("Network", "PingTarget", s.PingTarget);
    text("Network", "IpEchoUrl", s.IpEchoUrl);
    text("Network", "ProbeUrl", s.ProbeUrl);
    for (auto& key : ini.ReadSection("Drives")) {
      std::string v = ini.ReadString("Drives", key, "");
      if (SameText(key, "ReserveMB")) {
        if (auto mb = TryStrToInt<uint64_t>(v); mb && *mb <= (1ull << 40))
          s.DriveReserveMB = *mb;
        else
          bad("Drives.ReserveMB", v);
      } else if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])) && fs::path(v).is_absolute())
        s.Drives.Set(key[0], v);
      else
        bad("Drives." + key, v);
    }
    for (auto& key : ini.ReadSection("Ports")) {
      std::string v = ini.ReadString("Ports", key, "");
      if (!v.empty())
        s.Ports.Set(key, v);
      else
        bad("Ports." + key, v);
    }
    text("Platform", "CodePage", s.CodePage);
    text("Platform", "DpkgStatus", s.DpkgStatus);
    std::string up = ini.ReadString("Ui", "UpgradeAnswer", s.UpgradeAnswer ? "yes" : "no");
    if (up == "yes" || up == "no")
      s.UpgradeAnswer = up == "yes";
    else
      bad("Ui.UpgradeAnswer", up);
    std::string mode = ini.ReadString("Ui", "Mode", s.UiMode);
    if (mode == "auto" || mode == "desktop" || mode == "headless")
      s.UiMode = mode;
    else
      bad("Ui.Mode", mode);
    // A positive whole number of bytes; anything else keeps the default.
    auto bytes = [&](const char* sec, const char* key, std::uint64_t& field) {
      std::string v = ini.ReadString(sec, key, std::to_string(field));
      if (auto n = TryStrToInt<uint64_t>(v); n && *n != 0)
        field = *n;
      else
        bad(std::string(sec) + "." + key, v);
    };
    bytes("AiLibrary", "MaxExpandedBytes", s.AiMaxExpandedBytes);
    bytes("Mqtt", "MaxPacketBytes", s.MqttMaxPacketBytes);
    for (auto [sec, key, field] : {std::tuple{"Install", "PackageCommand", &s.PackageCommand},
                                   std::tuple{"Desktop", "WallpaperCommand", &s.WallpaperCommand}}) {
      std::string v = ini.ReadString(sec, key, *field);
      // Blank is refused, unless blank is the system's own value (a system that needs no tool for it).
      if (v.find_first_not_of(" \t") != std::string::npos)
        *field = v;
      else if (!field->empty())
        bad(std::string(sec) + "." + key, v);
    }
    text("Desktop", "DefaultWallpaper", s.DefaultWallpaper);
  } catch (const std::exception& e) {
    s.Warnings.push_back(std::string("Agent.ini: ") + e.what() + ", defaults used");
  }
  return s;
}

}  // namespace zel
