// Children on Windows: CreateProcessW with the joined command line, only the child's own standard handles
// inherited (a handle list, so that children started at the same time by other threads get none of them), a
// process handle to sleep on until the end, named pipes read with overlapped I/O for time-outs, and the tool-help
// snapshot for the statistics. The handles are kept in the object's integer fields: Windows keeps handle values
// within 32 bits, so that they pass between 32- and 64-bit processes.
//
// Windows has no signals. A child of its own process group takes the console's Ctrl+Break as its request to
// end (our programs end in order on it); any other child, and every child on a kill, is terminated, what it
// started included when it leads a group. Signal masks do not exist, so DefaultSignals changes nothing.
#include "platform/uChildProcess.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "core/uUtf16.h"
#include "platform/uCodePage.h"
#include "platform/uPendingLines.h"
#include "platform/windows/uWinHelpers.h"

namespace zel::platform {
namespace {

using TClock = std::chrono::steady_clock;
using win::Narrow;
using win::THandle;
using win::Widen;

int ToField(HANDLE h) { return h ? static_cast<int>(HandleToLong(h)) : -1; }
HANDLE FromField(int field) { return field == -1 ? nullptr : LongToHandle(field); }

void CloseField(int& field) {
  if (field != -1) CloseHandle(FromField(field));
  field = -1;
}

DWORD MillisLeft(TClock::time_point deadline) {
  if (deadline == TClock::time_point::max()) return INFINITE;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, 1 << 30));
}

TClock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  if (timeout > std::chrono::hours(24 * 365)) return TClock::time_point::max();
  return TClock::now() + timeout;
}

double Seconds(const FILETIME& t) {
  return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

// A pipe whose parent end is overlapped when the parent reads it (for reads with a time-out); the child's end
// is inheritable. Named, since anonymous pipes have no overlapped I/O.
bool MakePipe(bool parentReads, THandle& parentEnd, THandle& childEnd) {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\zel-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(serial.fetch_add(1));
  const DWORD openMode = (parentReads ? PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED : PIPE_ACCESS_OUTBOUND) |
                         FILE_FLAG_FIRST_PIPE_INSTANCE;
  parentEnd = THandle(CreateNamedPipeW(name.c_str(), openMode, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       65536, 65536, 0, nullptr));
  if (!parentEnd) return false;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  childEnd = THandle(CreateFileW(name.c_str(), parentReads ? GENERIC_WRITE : GENERIC_READ, 0, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(childEnd);
}

// One read of what the pipe has, waiting at most until `deadline`. True: data appended. False: nothing in time
// (`field` stays open) or the writer is gone (`field` is closed).
bool ReadSome(int& field, std::string& into, TClock::time_point deadline) {
  if (field == -1) return false;
  HANDLE pipe = FromField(field);
  THandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return false;
  OVERLAPPED ov{};
  ov.hEvent = done.Get();
  char buf[4096];
  DWORD got = 0;
  if (!ReadFile(pipe, buf, sizeof buf, nullptr, &ov)) {
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) {
      CloseField(field);
      return false;
    }
    if (WaitForSingleObject(done.Get(), MillisLeft(deadline)) != WAIT_OBJECT_0) {
      // Not in time: the read is cancelled, and whatever it had taken already is kept.
      CancelIoEx(pipe, &ov);
      if (GetOverlappedResult(pipe, &ov, &got, TRUE) && got > 0) {
        into.append(buf, got);
        return true;
      }
      return false;
    }
  }
  if (!GetOverlappedResult(pipe, &ov, &got, TRUE) || got == 0) {
    CloseField(field);
    return false;
  }
  into.append(buf, got);
  return true;
}

std::optional<std::string> ReadLineFrom(int& field, std::string& pending, std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  return NextLine(pending, [&](std::string& into) { return ReadSome(field, into, deadline); },
                  [&] { return field == -1; });
}

// The caller's environment with `extra` added or replacing (names compared without regard to case), as the
// sorted block of UTF-16 texts CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  auto less = [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  };
  std::map<std::wstring, std::wstring, decltype(less)> vars(less);
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      // Entries such as "=C:=C:\..." begin with '='; the name ends at the next one.
      size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : extra) vars[Widen(name)] = Widen(value);
  std::wstring block;
  for (const auto& [name, value] : vars) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// The handle the child gets for one standard stream; `parentEnd` receives the parent's end of a pipe.
THandle ChildStream(TChildProcess::TStdio how, const std::string& file, bool input, DWORD stdHandle, THandle& parentEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  switch (how) {
    case TChildProcess::TStdio::Inherit: {
      HANDLE own = GetStdHandle(stdHandle);
      HANDLE dup = nullptr;
      if (own && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return THandle(dup);
      // No stream of our own (a program without a console): the child gets the null device.
      [[fallthrough]];
    }
    case TChildProcess::TStdio::Null:
      return THandle(CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr));
    case TChildProcess::TStdio::File:
      if (input)
        return THandle(CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr));
      return THandle(CreateFileW(Widen(file).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    case TChildProcess::TStdio::Pipe: {
      THandle childEnd;
      if (!MakePipe(!input, parentEnd, childEnd)) return THandle();
      return childEnd;
    }
  }
  return THandle();
}

struct TStarted {
  THandle Process;
  DWORD Pid = 0;
};

// Starts the command line `commandLine` with exactly the three standard handles inherited (null: none). Empty
// on failure.
std::optional<TStarted> Launch(const std::string& commandLine, const std::string& cwd,
                               const std::vector<std::pair<std::string, std::string>>& env, DWORD flags, bool visible,
                               HANDLE in, HANDLE out, HANDLE err) {
  std::wstring line = Widen(commandLine);
  std::wstring envBlock = EnvironmentBlock(env);
  const std::wstring dir = Widen(cwd);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = visible ? SW_SHOWNORMAL : SW_HIDE;
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in, out, err})
    if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  std::vector<char> attributes;
  if (in && out && err) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size)) return std::nullopt;
    if (!UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(si.lpAttributeList);
      return std::nullopt;
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  if (!visible) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, !inherited.empty(),
                                 flags | CREATE_UNICODE_ENVIRONMENT, envBlock.data(), dir.empty() ? nullptr : dir.c_str(),
                                 &si.StartupInfo, &pi);
  if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return std::nullopt;
  CloseHandle(pi.hThread);
  return TStarted{THandle(pi.hProcess), pi.dwProcessId};
}

std::vector<PROCESSENTRY32W> ProcessSnapshot() {
  std::vector<PROCESSENTRY32W> out;
  THandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap.Get(), &e); more; more = Process32NextW(snap.Get(), &e)) out.push_back(e);
  return out;
}

// Ends the processes `pid` started, and theirs, leaves first (the parent links of the snapshot; a pid whose
// parent ended long ago may have been reused, so only processes started after their parent count).
void TerminateDescendants(DWORD pid) {
  const auto all = ProcessSnapshot();
  std::function<void(DWORD)> walk = [&](DWORD parent) {
    for (const auto& e : all) {
      if (e.th32ParentProcessID != parent || e.th32ProcessID == parent || e.th32ProcessID == 0) continue;
      walk(e.th32ProcessID);
      THandle h(OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID));
      if (h) TerminateProcess(h.Get(), 1);
    }
  };
  walk(pid);
}

using TNtProcessCall = LONG(NTAPI*)(HANDLE);

// NtSuspendProcess or NtResumeProcess: the whole process at once, as SIGSTOP and SIGCONT do.
bool NtProcessCall(const char* name, HANDLE process) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<TNtProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
  return fn && fn(process) >= 0;
}

// The name a thread was given; empty before Windows 10, which has no thread names.
std::string ThreadName(HANDLE thread) {
  using TGetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto fn = reinterpret_cast<TGetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  wchar_t* description = nullptr;
  if (!fn || FAILED(fn(thread, &description)) || !description) return {};
  std::string name = Narrow(description);
  LocalFree(description);
  return name;
}

}  // namespace

std::optional<TExitStatus> DecodeWaitStatus(int raw) { return TExitStatus{false, raw, false}; }

std::optional<TProcStat> ReadProcStat(int pid) {
  for (const auto& e : ProcessSnapshot()) {
    if (static_cast<int>(e.th32ProcessID) != pid) continue;
    TProcStat s;
    s.Pid = pid;
    s.Name = Narrow(e.szExeFile);
    s.State = 'R';
    s.ParentPid = static_cast<int>(e.th32ParentProcessID);
    s.ProcessGroup = pid;
    DWORD session = 0;
    if (ProcessIdToSessionId(e.th32ProcessID, &session)) s.Session = static_cast<int>(session);
    s.Threads = static_cast<int>(e.cntThreads);
    THandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID));
    if (h) {
      FILETIME created, ended, kernel, user;
      if (GetProcessTimes(h.Get(), &created, &ended, &kernel, &user)) s.CpuSeconds = Seconds(kernel) + Seconds(user);
      PROCESS_MEMORY_COUNTERS mem{};
      if (K32GetProcessMemoryInfo(h.Get(), &mem, sizeof mem)) s.RssBytes = mem.WorkingSetSize;
    }
    return s;
  }
  return std::nullopt;
}

std::vector<TProcStat> ReadThreadStats(int pid) {
  std::vector<TProcStat> out;
  THandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snap) return out;
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL more = Thread32First(snap.Get(), &e); more; more = Thread32Next(snap.Get(), &e)) {
    if (static_cast<int>(e.th32OwnerProcessID) != pid) continue;
    TProcStat s;
    s.Pid = static_cast<int>(e.th32ThreadID);
    s.State = 'R';
    s.ParentPid = pid;
    s.ProcessGroup = pid;
    s.Threads = 1;
    THandle h(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, e.th32ThreadID));
    if (h) {
      FILETIME created, ended, kernel, user;
      if (GetThreadTimes(h.Get(), &created, &ended, &kernel, &user)) s.CpuSeconds = Seconds(kernel) + Seconds(user);
      s.Name = ThreadName(h.Get());
    }
    out.push_back(std::move(s));
  }
  return out;
}

TChildProcess::~TChildProcess() {
  if (FPid > 0 && Running()) Stop();
  Release();
}

void TChildProcess::ClosePipes() {
  CloseField(FIn);
  CloseField(FOut);
  CloseField(FErr);
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args, const TOptions& options) {
  if (FPid > 0) return false;
  THandle parentIn, parentOut, parentErr;
  THandle in = ChildStream(options.Input, options.InputFile, true, STD_INPUT_HANDLE, parentIn);
  THandle out = ChildStream(options.Output, options.OutputFile, false, STD_OUTPUT_HANDLE, parentOut);
  THandle err;
  if (options.ErrorToOutput) {
    HANDLE dup = nullptr;
    if (out && DuplicateHandle(GetCurrentProcess(), out.Get(), GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
      err = THandle(dup);
  } else {
    err = ChildStream(options.Error, options.ErrorFile, false, STD_ERROR_HANDLE, parentErr);
  }
  if (!in || !out || !err) return false;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const DWORD flags = options.OwnProcessGroup ? CREATE_NEW_PROCESS_GROUP : 0;
  auto started = Launch(JoinCommandLine(argv), options.Cwd, options.Env, flags, options.Visible, in.Get(), out.Get(), err.Get());
  if (!started) return false;
  FPid = static_cast<int>(started->Pid);
  FPidFd = ToField(started->Process.Release());
  FGroup = options.OwnProcessGroup;
  FIn = ToField(parentIn.Release());
  FOut = ToField(parentOut.Release());
  FErr = ToField(parentErr.Release());
  FPendingOut.clear();
  FPendingErr.clear();
  FStatus.reset();
  FUsage = {};
  return true;
}

bool TChildProcess::TryReap() {
  if (FStatus || FPid <= 0) return FStatus.has_value();
  HANDLE process = FromField(FPidFd);
  if (!process) {
    FStatus = TExitStatus{false, -1, false};
    return true;
  }
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) code = static_cast<DWORD>(-1);
  FStatus = TExitStatus{false, static_cast<int>(code), false};
  FILETIME created, ended, kernel, user;
  if (GetProcessTimes(process, &created, &ended, &kernel, &user)) FUsage.CpuSeconds = Seconds(kernel) + Seconds(user);
  PROCESS_MEMORY_COUNTERS mem{};
  if (K32GetProcessMemoryInfo(process, &mem, sizeof mem)) FUsage.PeakRssBytes = mem.PeakWorkingSetSize;
  CloseField(FPidFd);
  return true;
}

bool TChildProcess::Running() { return FPid > 0 && !TryReap(); }

std::optional<TExitStatus> TChildProcess::WaitStatus(std::chrono::milliseconds timeout, std::stop_token stop) {
  if (FPid <= 0) return std::nullopt;
  if (TryReap()) return FStatus;
  const auto deadline = DeadlineAfter(timeout);
  THandle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (stop.stop_possible() && wake) {
    HANDLE w = wake.Get();
    onStop.emplace(stop, std::function<void()>([w] { SetEvent(w); }));
  }
  if (!stop.stop_requested()) {
    const HANDLE events[2] = {FromField(FPidFd), wake.Get()};
    WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, MillisLeft(deadline));
  }
  onStop.reset();
  TryReap();
  return FStatus;
}

bool TChildProcess::SendSignal(int /*sig*/) {
  if (FPid <= 0 || TryReap()) return false;
  // The console's Ctrl+Break reaches a child's own group only; Ctrl+C cannot be aimed at a group.
  return FGroup && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(FPid));
}

bool TChildProcess::Terminate() {
  if (FPid <= 0 || TryReap()) return false;
  Resume();  // a suspended process cannot act on the request
  if (SendSignal(0)) return true;
  return TerminateProcess(FromField(FPidFd), 1) != FALSE;
}

bool TChildProcess::Interrupt() { return SendSignal(0); }

bool TChildProcess::Suspend() {
  if (FPid <= 0 || TryReap()) return false;
  return NtProcessCall("NtSuspendProcess", FromField(FPidFd));
}

bool TChildProcess::Resume() {
  if (FPid <= 0 || TryReap()) return false;
  return NtProcessCall("NtResumeProcess", FromField(FPidFd));
}

std::optional<int> TChildProcess::Kill() {
  if (FPid <= 0) return std::nullopt;
  if (!TryReap()) {
    if (FGroup) TerminateDescendants(static_cast<DWORD>(FPid));
    TerminateProcess(FromField(FPidFd), 1);
  }
  return Wait(std::chrono::seconds(30));
}

void TChildProcess::Release() {
  ClosePipes();
  // Windows keeps no ended child waiting for its parent: closing the handle is all there is to give it up.
  CloseField(FPidFd);
  FPid = -1;
  FStatus.reset();
}

std::optional<std::string> TChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  return ReadLineFrom(FOut, FPendingOut, timeout);
}

std::optional<std::string> TChildProcess::ReadErrorLine(std::chrono::milliseconds timeout) {
  return ReadLineFrom(FErr, FPendingErr, timeout);
}

bool TChildProcess::ReadOutput(std::string& into, std::chrono::milliseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  into += FPendingOut;
  FPendingOut.clear();
  while (FOut != -1) {
    if (!ReadSome(FOut, into, deadline) && FOut != -1) return false;
  }
  return true;
}

bool TChildProcess::WriteInput(const std::string& text) {
  if (FIn == -1) return false;
  size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(FromField(FIn), text.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

void TChildProcess::CloseInput() { CloseField(FIn); }

std::optional<int> StartDetached(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& outputFile) {
  TChildProcess::TStdio out = outputFile.empty() ? TChildProcess::TStdio::Null : TChildProcess::TStdio::File;
  THandle none;
  THandle in = ChildStream(TChildProcess::TStdio::Null, {}, true, STD_INPUT_HANDLE, none);
  THandle o = ChildStream(out, outputFile, false, STD_OUTPUT_HANDLE, none);
  HANDLE dup = nullptr;
  if (!in || !o || !DuplicateHandle(GetCurrentProcess(), o.Get(), GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return std::nullopt;
  THandle e(dup);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // No console, a group of its own, and out of any job of ours that would end it with us.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
  const std::string line = JoinCommandLine(argv);
  auto started = Launch(line, {}, {}, flags, false, in.Get(), o.Get(), e.Get());
  if (!started) started = Launch(line, {}, {}, flags & ~CREATE_BREAKAWAY_FROM_JOB, false, in.Get(), o.Get(), e.Get());
  if (!started) return std::nullopt;
  return static_cast<int>(started->Pid);
}

// Windows has no service manager that starts transient services.
bool SystemdIsInit() { return false; }

bool StartTransientUnit(const std::string& /*unit*/, const std::string& /*program*/,
                        const std::vector<std::string>& /*args*/, std::chrono::milliseconds /*wait*/) {
  return false;
}

TUnitRunResult RunTransientUnit(const std::string& /*unit*/, const std::vector<std::string>& /*args*/,
                                std::chrono::milliseconds /*wait*/, std::stop_token /*stop*/) {
  TUnitRunResult r;
  r.Failure = "this system has no service manager that runs transient services";
  return r;
}

namespace {

// Runs `parameters` through the command interpreter, hidden, in a process group of its own and out of any job of
// ours, so that it survives the caller being ended (an installer upgrading the agent ends it), and waits at most
// `wait` (or until `stop`) for its end.
TUnitRunResult RunThroughInterpreter(const std::string& parameters, std::chrono::milliseconds wait,
                                     std::stop_token stop) {
  TUnitRunResult r;
  THandle none;
  THandle in = ChildStream(TChildProcess::TStdio::Null, {}, true, STD_INPUT_HANDLE, none);
  THandle out = ChildStream(TChildProcess::TStdio::Null, {}, false, STD_OUTPUT_HANDLE, none);
  THandle err = ChildStream(TChildProcess::TStdio::Null, {}, false, STD_ERROR_HANDLE, none);
  const std::string line = "cmd.exe " + parameters;
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
  auto started = Launch(line, {}, {}, flags, false, in.Get(), out.Get(), err.Get());
  if (!started) started = Launch(line, {}, {}, flags & ~CREATE_BREAKAWAY_FROM_JOB, false, in.Get(), out.Get(), err.Get());
  if (!started) {
    r.Failure = "cmd.exe cannot be started: " + win::ErrorText(GetLastError());
    return r;
  }
  r.Started = true;
  THandle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (stop.stop_possible() && wake) {
    HANDLE w = wake.Get();
    onStop.emplace(stop, std::function<void()>([w] { SetEvent(w); }));
  }
  const HANDLE events[2] = {started->Process.Get(), wake.Get()};
  if (!stop.stop_requested() &&
      WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, MillisLeft(DeadlineAfter(wait))) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(started->Process.Get(), &code)) {
      r.Exited = true;
      r.ExitCode = static_cast<int>(code);
    }
  }
  return r;
}

}  // namespace

// The agent is a program of the user's session here, and a Windows process outlives the one that started it:
// the installer goes through the command interpreter, "cmd.exe /c <path> <arguments>", hidden.
TUnitRunResult RunOutsideService(const std::string& /*name*/, const std::vector<std::string>& argv,
                                 std::chrono::milliseconds wait, std::stop_token stop) {
  if (argv.empty()) {
    TUnitRunResult r;
    r.Failure = "nothing to run";
    return r;
  }
  return RunThroughInterpreter(InterpreterParameters(argv), wait, std::move(stop));
}

// The interpreter runs the installer, keeps its exit code, removes the file as asked and ends with that code (the
// condition in parentheses: an "if" would take every command after it on the line for its own). The
// code is read after the installer's end by delayed expansion ("!...!"), which would also take a "!" of the
// installer's words for its own: such words are refused.
TUnitRunResult RunInstallerOutsideService(const std::string& /*name*/, const std::vector<std::string>& argv,
                                          const std::string& file, bool removeAlways, std::chrono::milliseconds wait,
                                          std::stop_token stop) {
  TUnitRunResult r;
  if (argv.empty()) {
    r.Failure = "nothing to run";
    return r;
  }
  std::vector<std::string> words = argv;
  words.push_back(file);
  for (const auto& w : words)
    if (w.find('!') != std::string::npos) {
      r.Failure = "\"" + w + "\" holds a '!', which the command interpreter would not pass on";
      return r;
    }
  const std::string remove = "del /f /q " + JoinCommandLine({file}) + " >nul 2>&1";
  const std::string line = JoinCommandLine(argv) + " & set \"zelrc=!errorlevel!\" & " +
                           (removeAlways ? remove : "(if \"!zelrc!\"==\"0\" " + remove + ")") + " & exit !zelrc!";
  return RunThroughInterpreter("/d /v:on /c \"" + line + "\"", wait, std::move(stop));
}

namespace {

// The command interpreter's output file: one for every console run (the runs are serialised by their callers).
constexpr const wchar_t* kConsoleOutputFile = L"D:\\cmdmsg.txt";

// The whole file, or nullopt when it does not exist or cannot be read.
std::optional<std::string> ReadConsoleOutput(const wchar_t* path) {
  THandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buf[16384];
  DWORD got = 0;
  while (ReadFile(file.Get(), buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  return bytes;
}

// The output file's text as UTF-8: a byte-order mark names UTF-8 or UTF-16 (little-endian); without one the
// bytes are in the ANSI code page.
std::string ConsoleText(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return Utf16ToUtf8(units);
  }
  return AnsiToUtf8(bytes);
}

}  // namespace

// The console runs go through the command interpreter into a fixed file, "cmd.exe /c <command> > D:\cmdmsg.txt",
// hidden: the interpreter's redirection makes the file (empty when the command writes nothing), so a file that
// is missing afterwards means the run failed (no drive D:, for one). Standard error is not redirected and not
// caught. A command still running after `wait` keeps running, and what the file holds by then is answered.
TConsoleResult RunConsole(const std::string& command, std::chrono::milliseconds wait) {
  TConsoleResult res;
  res.OutputPlace = Narrow(kConsoleOutputFile);
  // A file left by an earlier run that was cut short would pass for this run's output.
  DeleteFileW(kConsoleOutputFile);
  const std::string line = "cmd.exe /c " + command + " > " + res.OutputPlace;
  auto started = Launch(line, {}, {}, 0, false, nullptr, nullptr, nullptr);
  if (started) {
    if (WaitForSingleObject(started->Process.Get(), MillisLeft(DeadlineAfter(wait))) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (GetExitCodeProcess(started->Process.Get(), &code)) res.ExitCode = static_cast<int>(code);
    }
    if (auto bytes = ReadConsoleOutput(kConsoleOutputFile)) {
      res.Started = true;
      res.Output = ConsoleText(*bytes);
    }
  }
  DeleteFileW(kConsoleOutputFile);
  return res;
}

}  // namespace zel::platform
