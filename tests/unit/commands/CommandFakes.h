// Stand-ins for the executor's neighbours: a cloud that records replies, an application collector, a display
// and a sound server that remember what they were given.
#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/commands/uOrderPorts.h"
#include "platform/uDisplay.h"
#include "platform/uSoundVolume.h"

namespace zel::test {

struct TReply {
  std::string Sign;
  int Status = 0;
  std::string Message;
  bool operator==(const TReply&) const = default;
};

class TFakeCloud : public IOrderCloud {
 public:
  bool ReplyMessage(const std::string& s, int st, const std::string& m) override {
    std::lock_guard lk(FLock);
    Replies.push_back({s, st, m});
    FCv.notify_all();
    return true;
  }
  bool UpAppInfo(const TAppInfoArr& a, const std::string& t) override {
    std::lock_guard lk(FLock);
    Uploads.push_back({a, t});
    return UploadAnswer;
  }
  bool GetQiniuTmpToken(TQiniuInfo& i) override { return Token(i); }
  bool GetQiniuPermanentToken(TQiniuInfo& i) override { return Token(i); }
  bool UpAiIdentifyFileQiniuUrl(const std::string& url, const std::string& version) override {
    std::lock_guard lk(FLock);
    AiReports.push_back({url, version});
    return true;
  }
  bool GetUpgradePackMsgFormService(TUpgrdPackInfo& i) override {
    std::lock_guard lk(FLock);
    i = Upgrade;
    return UpgradeAnswer;
  }
  bool GetSourAddr(const std::string& name, TWallpaperInfo& i) override {
    std::lock_guard lk(FLock);
    SourNames.push_back(name);
    i = Wallpaper;
    return WallpaperAnswer;
  }
  // Waits until `n` replies arrived (at most 10 s) and answers them.
  std::vector<TReply> WaitReplies(size_t n) {
    std::unique_lock lk(FLock);
    FCv.wait_for(lk, std::chrono::seconds(10), [&] { return Replies.size() >= n; });
    return Replies;
  }
  std::vector<TReply> Snapshot() {
    std::lock_guard lk(FLock);
    return Replies;
  }
  std::vector<TReply> Replies;
  std::vector<std::pair<TAppInfoArr, std::string>> Uploads;
  bool UploadAnswer = true;
  std::vector<std::pair<std::string, std::string>> AiReports;  // (url, version)
  std::optional<TQiniuInfo> QiniuAnswer;  // none: the token query fails
  TUpgrdPackInfo Upgrade;
  bool UpgradeAnswer = false;
  TWallpaperInfo Wallpaper;
  bool WallpaperAnswer = false;
  std::vector<std::string> SourNames;

 private:
  bool Token(TQiniuInfo& i) {
    std::lock_guard lk(FLock);
    i = QiniuAnswer.value_or(TQiniuInfo{});
    return QiniuAnswer.has_value();
  }
  std::mutex FLock;
  std::condition_variable FCv;
};

class TFakeApps : public IAppCollector {
 public:
  bool GetAppInfoArr(TAppInfoArr& a) override {
    TAppInfo app;
    app.AppName = "scale-ui";
    app.PackageNames = "scale-ui";
    a.push_back(app);
    return Answer;
  }
  bool Answer = true;
};

class TFakeDisplay : public platform::TDisplay {
 public:
  platform::TScreenSize PrimaryScreenSize() override { return {1920, 1080}; }
  int LogicalDpiX() override { return 96; }
  std::optional<platform::TGammaRamp> GetGammaRamp() override { return Last; }
  bool SetGammaRamp(const platform::TGammaRamp& r) override {
    if (Throw) throw std::runtime_error("cannot open display");
    Last = r;
    return Accept;
  }
  std::optional<platform::TGammaRamp> Last;
  bool Accept = true;
  bool Throw = false;
};

class TFakeSound : public platform::TSoundVolume {
 public:
  platform::TVolumeReading GetMasterVolume() override { return {platform::TVolumeReading::TStatus::Ok, Scalar, {}}; }
  bool SetMasterVolume(double scalar, std::string* error) override {
    Thread = std::this_thread::get_id();
    if (scalar < 0.0 || scalar > 1.0) {
      if (error) *error = "volume outside 0.0..1.0";
      return false;
    }
    Scalar = scalar;
    return true;
  }
  double Scalar = -1.0;
  std::thread::id Thread;
};

}  // namespace zel::test
