// Fuzz target: the command executor's analysis of command texts from the cloud, and the dispatch of what it
// recognised, with neighbours that do nothing. Any crash, leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/commands/uOrderExecute.h"
#include "platform/uMainLoop.h"

namespace {

class TNullCloud : public zel::IOrderCloud {
 public:
  bool ReplyMessage(const std::string&, int, const std::string&) override { return true; }
  bool UpAppInfo(const zel::TAppInfoArr&, const std::string&) override { return true; }
  bool GetQiniuTmpToken(zel::TQiniuInfo&) override { return false; }
  bool GetQiniuPermanentToken(zel::TQiniuInfo&) override { return false; }
  bool UpAiIdentifyFileQiniuUrl(const std::string&, const std::string&) override { return true; }
};
class TNullApps : public zel::IAppCollector {
 public:
  bool GetAppInfoArr(zel::TAppInfoArr&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TNullCloud cloud;
  static TNullApps apps;
  static zel::platform::TMainLoop loop;
  static zel::TOrdExutClass exec({cloud, apps, loop, nullptr, nullptr});
  zel::TOrderMeg m;
  exec.OrderJsonAnalysis(std::string(reinterpret_cast<const char*>(data), size), m);
  // The power commands would start programs; everything else is safe to run with null neighbours.
  const std::string& w = m.OrderName;
  if (w != "poweroff" && w != "restartDevice" && w != "undoShutdown" && w != "undoRestart") exec.OrderExecute(m);
  return 0;
}
