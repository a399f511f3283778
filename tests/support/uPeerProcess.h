// A program run beside a test or a benchmark and controlled by signals: a broker paused, resumed, killed and
// restarted, with its CPU time and memory.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uChildProcess.h"

namespace zel::test {

struct TProcessUsage {
  double CpuSeconds = 0;        // user + system, at the kernel's tick resolution
  uint64_t RssBytes = 0;        // resident set now
  uint64_t ThreadCpuNanos = 0;  // CPU time of its live threads in ns (the scheduler's exact clock)
};

// CPU time and resident memory of a running process; nullopt when it is gone.
std::optional<TProcessUsage> ProcessUsage(int pid);

class TPeerProcess {
 public:
  // Starts `program` (searched on PATH) with `args`, in a process group of its own with default signal
  // handling. Standard output and error go to `outputFile` (appended; empty: discarded), standard input comes
  // from `inputFile` (empty: nothing). False when it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile = {},
             const std::string& inputFile = {});
  int Pid() const { return FChild.Pid(); }
  bool Running() { return FChild.Running(); }
  // SIGSTOP: the process keeps its sockets but answers nothing; returns once every thread has stopped.
  bool Pause() { return FChild.Suspend(); }
  bool Continue() { return FChild.Resume(); }
  void Kill() { FChild.Kill(); }
  // SIGTERM, up to `grace` for it to end, then SIGKILL.
  void Terminate(std::chrono::milliseconds grace = std::chrono::seconds(5)) { FChild.Stop(grace); }
  // Up to `limit` for the end; its exit code (128 + signal when killed), or nullopt.
  std::optional<int> Wait(std::chrono::milliseconds limit) { return FChild.Wait(limit); }
  // CPU time and peak resident memory of the ended process.
  const platform::TFinalUsage& FinalUsage() const { return FChild.FinalUsage(); }

 private:
  platform::TChildProcess FChild;
};

}  // namespace zel::test
