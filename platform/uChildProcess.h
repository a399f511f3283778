// A program started in the background and kept under control: its output read line by line, its input fed,
// its end awaited or forced. Tests use it to run the programs and the simulators they talk to.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

class TChildProcess {
 public:
  struct TOptions {
    std::string Cwd;                                         // empty: the caller's folder
    std::vector<std::pair<std::string, std::string>> Env;    // added to (or replacing in) the caller's environment
    bool PipeStdin = false;                                  // else /dev/null
    bool PipeStdout = false;                                 // else the caller's standard output
  };

  TChildProcess() = default;
  // Stops a child still running (SIGTERM, then SIGKILL after 3 s).
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts `program` (a path, or a name searched on PATH) with `args`, without a shell.
  bool Start(const std::string& program, const std::vector<std::string>& args, const TOptions& options);
  int Pid() const { return FPid; }
  bool Running();

  // One line of the child's output without its line end; nullopt after `timeout` or at the end of output.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  bool WriteInput(const std::string& text);
  void CloseInput();

  // Waits at most `timeout` for the end; the exit code (128 + signal when killed), nullopt when still running.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Sends SIGTERM, waits at most `grace`, then kills; the exit code.
  std::optional<int> Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  int FPid = -1;
  int FIn = -1;
  int FOut = -1;
  std::string FPending;
  std::optional<int> FExitCode;
};

}  // namespace zel::platform
