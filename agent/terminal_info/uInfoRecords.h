// Report records of the terminal: live parameters, installed applications, equipment versions, WLAN access
// points and network state. Filled by the collectors, sent by the Open API client; passed by value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

struct TParaminfo {
  std::string resolution;        // "1920x1080"
  std::string screnndpi;         // logical pixels per inch, decimal
  int32_t cameranum = -1;        // not measured
  std::string camera0sup;        // always empty
  std::string camera0max;        // always empty
  int32_t systemmusicvolume = 0; // 0..15
  bool bluetooth = false;        // always false
  std::string totalMemory;       // bytes, "#0.00"
  std::string availablememory;   // bytes, "#0.00"
  std::string totalStorage;      // GiB "#0.00" + "GB"
  std::string availableStorage;  // GiB "#0.00" + "GB"
  std::string curcpufreq;        // processor load + "%"
  int32_t cputher = 0;
  std::string systemType;
  std::string model;
  std::string scaleType;
  std::string scaleRange;
  std::string applyGravity;
  std::string adjustGravity;
  std::string brightness;
  std::string labelVersion;
  std::string labelMileage;
  std::string labelLevel;
  std::string labelConc;
  std::string labelSpeed;
  std::string posVersion;
};

struct TAppInfo {
  int32_t AppType = 2;
  std::string AppImage;
  std::string AppName;
  std::string AppVersion;
  int64_t AppSize = 0;
  int32_t DataSize = 0;
  int32_t CacheSize = 0;
  std::string PackageNames;  // identifies the application in the change filter
};
using TAppInfoArr = std::vector<TAppInfo>;

struct TEquipInfo {
  std::string SoftwareVersion;
  std::string FirmwareVersion;
  std::string PLCversion;
  std::string HMIversion;
  std::string Motioncontrolversion;
  std::string MotioncontrolFPGAversion;
  std::string Nozzlecontrolversion;
  std::string NozzlecontrolFPGAversion;
  int32_t aSysVersion = 0;
  std::string fpgaVersion;
  std::string pHardWareVersion;
  std::string tHardWareVersion;
  std::string lSysVersion;
  std::string boardCard;
  std::string PanelVersion;
  std::string WifiVersion;
};

struct TWlanInfo {
  std::string Mac;  // BSSID, pairs joined by ':'
  std::string dBm;  // negative decimal, empty when no signal was matched
};
using TWlanInfoArr = std::vector<TWlanInfo>;

struct TNetWorkinfo {
  std::string curnetwork;
  int32_t delaycalculator = -1;
  std::string wlanssid;
  std::string ip;
  std::string extraip;
  std::string wlanmac;
  int32_t wlanrssi = 0;
  double wlanfrequency = 0.0;
};

}  // namespace zel
