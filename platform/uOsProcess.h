// Programs and processes: start with an argument vector and wait, run a console command, list and end processes.
#pragma once
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

// Folder of the running executable, ending with '/'.
std::string ExecutableFolder();
// File name of the running executable (no folder).
std::string ExecutableName();
int CurrentProcessId();

struct TSpawnResult {
  bool Started = false;           // the program could be started
  bool Exited = false;            // it ended within the wait
  int ExitCode = -1;              // valid when Exited
};

// Starts `program` with `args` (no shell), waits at most `wait` for it to end. A program still running after
// the wait keeps running. `visible` is a hint for systems with windows; here it is ignored.
TSpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait, bool visible = false,
                          std::stop_token stop = {});

struct TConsoleResult {
  bool Started = false;
  int ExitCode = -1;
  std::string Output;             // stdout and stderr, as the program wrote them
};

// Runs `command` through /bin/sh -c, capturing its output; waits at most `wait` (then the command is killed).
TConsoleResult RunConsole(const std::string& command, std::chrono::milliseconds wait);

struct TProcessInfo {
  int Pid = 0;
  std::string ExeName;   // file name of the executable
  std::string ExePath;   // full path of the executable, empty when unreadable
};

std::vector<TProcessInfo> ListProcesses();
// The state letter ('R', 'S', 'Z', 'T', ...) of a /proc/<pid>/stat or task stat text, which follows the command
// name in parentheses (a name that may itself hold blanks and parentheses); 0 when the text has none.
char ProcStatState(std::string_view stat);

// Ends the process (SIGTERM, then SIGKILL after a short grace). True when the signal could be sent.
bool TerminateProcess(int pid);

}  // namespace zel::platform
