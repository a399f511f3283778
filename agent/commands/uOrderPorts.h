// What the command executor needs from its neighbours, as small interfaces: the Open API for replies and
// reports, the parameter collector for the application list. Start-up binds the real objects (uOrderAdapters.h).
#pragma once
#include <string>

#include "agent/cloud_api/uQueryRecords.h"
#include "agent/terminal_info/uInfoRecords.h"

namespace zel {

// The Open API client as the commands use it. Called from several command threads at once.
class IOrderCloud {
 public:
  virtual ~IOrderCloud() = default;
  // Answers a command: its sign, status 1 (done) or 2 (failed or not supported) and an optional message.
  virtual bool ReplyMessage(const std::string& AsMsgSign, int AnStatus, const std::string& AsMessage) = 0;
  // Uploads an application list with the given upload type ("checkApp" for the command).
  virtual bool UpAppInfo(const TAppInfoArr& AAppInfoArr, const std::string& AsUpType) = 0;
  // Upload tokens for the object store, with its base address; false when the cloud gave none.
  virtual bool GetQiniuTmpToken(TQiniuInfo& AQiniuInfo) = 0;
  virtual bool GetQiniuPermanentToken(TQiniuInfo& AQiniuInfo) = 0;
  // Reports the AI library's address ("" for a state report) and state ("1" present, "" absent).
  virtual bool UpAiIdentifyFileQiniuUrl(const std::string& AUrl, const std::string& AVersion) = 0;
  // The upgrade package on offer for this terminal; false (record empty) when the exchange failed.
  virtual bool GetUpgradePackMsgFormService(TUpgrdPackInfo& AUpgrdPackInfo) = 0;
  // A customised resource ("custom_wallpaper"); false (record empty) when the exchange failed.
  virtual bool GetSourAddr(const std::string& AsOrderName, TWallpaperInfo& AWallpaperInfo) = 0;
};

// The parameter collector's application list. Appends to the array; false when an error cut the listing short.
class IAppCollector {
 public:
  virtual ~IAppCollector() = default;
  virtual bool GetAppInfoArr(TAppInfoArr& AAppInfoArr) = 0;
};

}  // namespace zel
