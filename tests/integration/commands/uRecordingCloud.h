// The cloud and the application list as the command executor sees them in the file-command tests: every
// reply is kept in order, nothing else is on offer.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "agent/commands/uOrderExecute.h"

namespace zel::test {

class TRecordingCloud : public IOrderCloud {
 public:
  struct TReply {
    std::string Sign;
    int Status = 0;
    std::string Message;
  };
  bool ReplyMessage(const std::string& s, int st, const std::string& m) override {
    std::lock_guard lk(FLock);
    Replies.push_back({s, st, m});
    return true;
  }
  bool UpAppInfo(const TAppInfoArr&, const std::string&) override { return true; }
  bool GetQiniuTmpToken(TQiniuInfo&) override { return false; }
  bool GetQiniuPermanentToken(TQiniuInfo&) override { return false; }
  bool UpAiIdentifyFileQiniuUrl(const std::string&, const std::string&) override { return true; }
  bool GetUpgradePackMsgFormService(TUpgrdPackInfo&) override { return false; }
  bool GetSourAddr(const std::string&, TWallpaperInfo&) override { return false; }
  // The latest reply (an empty one before the first).
  TReply Last() {
    std::lock_guard lk(FLock);
    return Replies.empty() ? TReply{} : Replies.back();
  }
  std::vector<TReply> Replies;
  std::mutex FLock;
};

class TNoApps : public IAppCollector {
 public:
  bool GetAppInfoArr(TAppInfoArr&) override { return true; }
};

}  // namespace zel::test
