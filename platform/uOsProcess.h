// The processes of the machine: our own executable, the list of running processes, ending one.
// Programs we start ourselves are children: see uChildProcess.h.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

// Folder of the running executable, ending with '/'.
std::string ExecutableFolder();
// File name of the running executable (no folder).
std::string ExecutableName();
int CurrentProcessId();
// Names the calling thread as `top -H`, `ps -L` and `perf` show it (the first 15 bytes are kept).
void NameThisThread(std::string_view name);

struct TProcessInfo {
  int Pid = 0;
  std::string ExeName;   // file name of the executable
  std::string ExePath;   // full path of the executable, empty when unreadable
};

std::vector<TProcessInfo> ListProcesses();

// Ends the process (SIGTERM, then SIGKILL after a short grace). True when the signal could be sent.
bool TerminateProcess(int pid);

}  // namespace zel::platform
