// A program run beside ours and controlled by signal: peers of integration tests and benchmarks (a broker
// that is paused, resumed, killed), with its CPU time and resident memory.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

struct TProcessUsage {
  double CpuSeconds = 0;  // user + system
  uint64_t RssBytes = 0;  // resident set (current while running; peak once reaped)
  uint64_t ThreadCpuNanos = 0;  // running process only: CPU time of its live threads in ns (scheduler clock)
};

// CPU time and resident memory of a running process (from /proc); nullopt when it is gone.
std::optional<TProcessUsage> ProcessUsage(int pid);
// CpuSeconds and RssBytes of a /proc/<pid>/stat text; nullopt when the text lacks them.
std::optional<TProcessUsage> ParseProcessStat(std::string_view stat, double ticksPerSecond, uint64_t pageSize);

class TPeerProcess {
 public:
  TPeerProcess() = default;
  // Kills the process if it still runs, and reaps it.
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // Starts `program` (searched on PATH) with `args`. Standard output and error go to `outputFile` (appended;
  // empty: discarded), standard input comes from `inputFile` (empty: nothing). False when it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile = {},
             const std::string& inputFile = {});
  int Pid() const { return FPid; }
  // True while started and not reaped.
  bool Running();
  // SIGSTOP: the process keeps its sockets but answers nothing; returns once every thread has stopped.
  bool Pause();
  bool Continue();  // SIGCONT
  // SIGKILL and reap.
  void Kill();
  // SIGTERM, up to `grace` for it to end, then SIGKILL.
  void Terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Waits up to `limit` for the process to end; its exit code (128 + signal when killed), or nullopt.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // CPU time and peak resident memory of the reaped process.
  const TProcessUsage& FinalUsage() const { return FFinal; }

 private:
  int FPid = -1;
  TProcessUsage FFinal;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound with port 0, then closed); 0 on failure.
int FindFreeLoopbackPort();

}  // namespace zel::platform
