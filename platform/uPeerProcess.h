// A program started in the background and stopped again: the peers that tests, benchmarks and the demo run
// beside the code under test (development cloud, broker, simulators).
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace zel::platform {

class TPeerProcess {
 public:
  TPeerProcess() = default;
  // Stops the process when it still runs.
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  // Starts `program` (searched on PATH when it has no '/') with `args`, no shell. Standard input is /dev/null;
  // standard output and error go to `outputFile` (appended; /dev/null when empty). The process gets its own
  // process group. False when it could not be started or one is already running.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile = {});
  // SIGTERM, then SIGKILL after `grace`; waits for the end. Safe to call when nothing runs.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // Freezes and thaws the process (SIGSTOP / SIGCONT): a peer that keeps its sockets open and answers nothing.
  // Suspend returns once every thread of it has stopped.
  bool Suspend();
  bool Resume();
  // True while the process has not ended.
  bool Running();
  int Pid() const { return FPid; }

 private:
  int FPid = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound with port 0, then closed); 0 on failure.
int FindFreeLoopbackPort();

}  // namespace zel::platform
