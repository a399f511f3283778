// The agent's side of the rollback watch that runs outside it after a package upgrade: the state file
// "Heartbeat" in the configuration folder says which version had a heartbeat accepted by the cloud, and
// "Rollback.txt", left by the watch when it had to reinstall the previous version, is read at start and
// removed once the cloud has accepted a reply that carried it (the watch may restart the agent more than once
// while it reinstalls, and a start that ends before its first reply must not lose the report).
// While a watch runs (it leaves the file "Watched" in the configuration folder), the agent also keeps the file
// "Health" up to date: its version, when it started, when its main loop last answered, and what its last
// network check found, so that the watch judges the new version by its own health rather than by the cloud.
#pragma once
#include <atomic>
#include <string>

namespace zel {

class TUpgradeWatch {
 public:
  // `configPath`: the agent's configuration folder (ending with '/'); `version`: the running version.
  TUpgradeWatch(std::string configPath, std::string version);

  // Called after every heartbeat the cloud accepted; writes the state file on the first call of a run only.
  // Thread-safe; never throws.
  void HeartbeatAccepted();

  // The main loop answers: writes the health file when a watch runs. Call it from a main-loop timer.
  // Never throws.
  void LoopAlive();
  // The network check found the cloud's network reachable or not. Thread-safe; never throws.
  void NetworkChecked(bool reachable);

  // The rollback the watch reported, as one text for the log and the cloud, or empty. Never throws.
  std::string RollbackNote();
  // The cloud accepted a reply carrying the note: the report is removed, so a later start does not repeat
  // it. Never throws.
  void RollbackNoteDelivered();

  static constexpr const char* kStateFile = "Heartbeat";
  static constexpr const char* kRollbackFile = "Rollback.txt";
  static constexpr const char* kWatchedFile = "Watched";
  static constexpr const char* kHealthFile = "Health";

 private:
  std::string FConfigPath;
  std::string FVersion;
  std::atomic<bool> FWritten{false};
  long long FStarted;
  // 0: no network check yet; 1: reachable; 2: unreachable.
  std::atomic<int> FNetwork{0};
};

}  // namespace zel
