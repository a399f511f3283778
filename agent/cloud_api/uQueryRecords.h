// Records the Open API queries fill from the cloud's replies: MQTT link data, storage upload token, upgrade
// offer, custom resource (wallpaper) offer. Passed by value; cleared at the start of every query.
#pragma once
#include <cstdint>
#include <string>

namespace zel {

struct TMqttInfo {
  std::string url;       // host name, or scheme "://" host
  std::string port;      // decimal
  std::string username;
  std::string password;  // a secret: never logged
};

struct TQiniuInfo {
  std::string toekn;  // the upload token (spelled so); a secret: never logged
  std::string url;
};

struct TUpgrdPackInfo {
  std::string MsgSign;
  std::string filesUrl;
  std::string status;  // "1000": a package is on offer
  std::string version;
  int32_t isforce = 0;
  std::string sNotes;
};

struct TWallpaperInfo {
  std::string MsgSign;
  std::string filesUrl;  // empty when the cloud has none
  int32_t status = 0;
  std::string md5;
};

}  // namespace zel
