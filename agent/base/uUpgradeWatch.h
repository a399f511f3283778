// The agent's side of the rollback watch that runs outside it after a package upgrade: the state file
// "Heartbeat" in the configuration folder says which version had a heartbeat accepted by the cloud, and
// "Rollback.txt", left by the watch when it had to reinstall the previous version, is read at start and
// removed once the cloud has accepted a reply that carried it (the watch may restart the agent more than once
// while it reinstalls, and a start that ends before its first reply must not lose the report).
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

  // The rollback the watch reported, as one text for the log and the cloud, or empty. Never throws.
  std::string RollbackNote();
  // The cloud accepted a reply carrying the note: the report is removed, so a later start does not repeat
  // it. Never throws.
  void RollbackNoteDelivered();

  static constexpr const char* kStateFile = "Heartbeat";
  static constexpr const char* kRollbackFile = "Rollback.txt";

 private:
  std::string FConfigPath;
  std::string FVersion;
  std::atomic<bool> FWritten{false};
};

}  // namespace zel
