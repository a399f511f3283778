// State file and rollback report shared with zelora-rollback-watch (packaging/).
#include "agent/base/uUpgradeWatch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/uSafeCall.h"
#include "platform/uOsFiles.h"

namespace zel {

namespace {

long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TUpgradeWatch::TUpgradeWatch(std::string configPath, std::string version)
    : FConfigPath(std::move(configPath)), FVersion(std::move(version)), FStarted(UnixNow()) {}

void TUpgradeWatch::LoopAlive() {
  SafeCall("TUpgradeWatch.LoopAlive: ", false, [&] {
    std::error_code ec;
    // Outside a watch nothing is written: the terminal's storage is not worn for nobody.
    if (!std::filesystem::exists(FConfigPath + kWatchedFile, ec)) return false;
    static const char* kNetwork[] = {"unknown", "reachable", "unreachable"};
    const std::string text = "version=" + FVersion + "\nstarted=" + std::to_string(FStarted) +
                             "\nalive=" + std::to_string(UnixNow()) + "\nnetwork=" + kNetwork[FNetwork.load()] + "\n";
    // The watch reads it at any moment: it sees the old record or the new one, never half of one.
    const std::string file = FConfigPath + kHealthFile;
    if (!platform::WriteWholeFile(file + ".new", text, 0644)) throw std::runtime_error("cannot write " + file);
    std::filesystem::rename(file + ".new", file);
    return true;
  });
}

void TUpgradeWatch::NetworkChecked(bool reachable) { FNetwork = reachable ? 1 : 2; }

void TUpgradeWatch::HeartbeatAccepted() {
  if (FWritten.exchange(true)) return;
  SafeCall("TUpgradeWatch.HeartbeatAccepted: ", false, [&] {
    const auto now = UnixNow();
    const std::string text = "version=" + FVersion + "\nunix=" + std::to_string(now) + "\n";
    if (!platform::WriteWholeFile(FConfigPath + kStateFile, text, 0644))
      throw std::runtime_error("cannot write " + FConfigPath + kStateFile);
    return true;
  });
}

std::string TUpgradeWatch::RollbackNote() {
  return SafeCall("TUpgradeWatch.RollbackNote: ", std::string(), [&] {
    const std::string file = FConfigPath + kRollbackFile;
    std::ifstream in(file);
    if (!in) return std::string();
    std::map<std::string, std::string> v;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return "终端服务更新：新版本" + v["from"] + "在" + v["seconds"] + "秒内未能连上云端，已回滚到版本" + v["to"];
  });
}

void TUpgradeWatch::RollbackNoteDelivered() {
  SafeCall("TUpgradeWatch.RollbackNoteDelivered: ", false,
           [&] { return std::filesystem::remove(FConfigPath + kRollbackFile); });
}

}  // namespace zel
