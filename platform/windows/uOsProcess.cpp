// Processes of the machine on Windows: the module file of the program, a process snapshot, TerminateProcess.
#include "platform/uOsProcess.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/windows/uWinText.h"

namespace zel::platform {

using windows_detail::THandle;

std::string ExecutableFolder() { return windows_detail::ExecutableFolderOf(nullptr); }

std::string ExecutableName() {
  std::string exe = windows_detail::ModuleFile(nullptr);
  auto pos = exe.find_last_of("\\/");
  return pos == std::string::npos ? exe : exe.substr(pos + 1);
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

void NameThisThread(std::string_view name) {
  // The name debuggers and Process Explorer show; kept to the same 15 bytes as elsewhere.
  // SetThreadDescription is looked up: the headers of this tool chain do not declare it.
  using TSetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<TSetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set) return;
  std::wstring wide = windows_detail::Widen(name.substr(0, 15));
  set(GetCurrentThread(), wide.c_str());
}

std::vector<TProcessInfo> ListProcesses() {
  std::vector<TProcessInfo> out;
  THandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap.Get(), &e); more; more = Process32NextW(snap.Get(), &e)) {
    TProcessInfo pi;
    pi.Pid = static_cast<int>(e.th32ProcessID);
    pi.ExeName = windows_detail::Narrow(e.szExeFile);
    THandle proc(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
    if (proc) {
      wchar_t buf[32768];
      DWORD n = static_cast<DWORD>(std::size(buf));
      if (QueryFullProcessImageNameW(proc.Get(), 0, buf, &n)) pi.ExePath = windows_detail::Narrow({buf, n});
    }
    out.push_back(std::move(pi));
  }
  return out;
}

bool TerminateProcess(int pid) {
  if (pid <= 0) return false;
  if (static_cast<DWORD>(pid) == GetCurrentProcessId()) ExitProcess(0);
  THandle proc(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!proc) return false;
  if (!::TerminateProcess(proc.Get(), 0)) return false;
  WaitForSingleObject(proc.Get(), 1000);
  return true;
}

}  // namespace zel::platform
