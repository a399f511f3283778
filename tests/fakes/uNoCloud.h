// Collaborators of the command executor that answer nothing, for the benchmarks, which measure the work
// alone, and for the fuzz targets, which drive the executor without a cloud.
#pragma once
#include <string>

#include "agent/commands/uOrderExecute.h"

namespace zel::test {

class TNoCloud : public IOrderCloud {
 public:
  bool ReplyMessage(const std::string&, int, const std::string&) override { return true; }
  bool UpAppInfo(const TAppInfoArr&, const std::string&) override { return true; }
  bool GetQiniuTmpToken(TQiniuInfo&) override { return false; }
  bool GetQiniuPermanentToken(TQiniuInfo&) override { return false; }
  bool UpAiIdentifyFileQiniuUrl(const std::string&, const std::string&) override { return true; }
  bool GetUpgradePackMsgFormService(TUpgrdPackInfo&) override { return false; }
  bool GetSourAddr(const std::string&, TWallpaperInfo&) override { return false; }
};

class TNoApps : public IAppCollector {
 public:
  bool GetAppInfoArr(TAppInfoArr&) override { return true; }
};

}  // namespace zel::test
