// Programs we start: an argument vector (no shell unless the job is a shell command), optional pipes to its
// standard streams, a bounded wait that sleeps until the child ends, its exit status, and the system's
// statistics of any process. Every start of a program in the agent, the tools, the tests and the benchmarks
// goes through this unit.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

// How a child ended.
struct TExitStatus {
  bool Signalled = false;  // killed by a signal rather than ended by itself
  int Value = 0;           // the exit code, or the signal's number when Signalled
  bool CoreDumped = false;
  // The one number callers compare: the exit code, or 128 + the signal as shells report it.
  int Code() const { return Signalled ? 128 + Value : Value; }
  bool operator==(const TExitStatus&) const = default;
};

// Decodes a raw status as the system's wait call reports it; nullopt for a status that is no end (stopped,
// continued).
std::optional<TExitStatus> DecodeWaitStatus(int raw);

// CPU time and peak memory of a child, as the system reports them when it is reaped.
struct TFinalUsage {
  double CpuSeconds = 0;     // user + system
  uint64_t PeakRssBytes = 0;
};

// What the system tells of a running process or thread, the fields we use.
struct TProcStat {
  int Pid = 0;
  std::string Name;  // the command name; may hold blanks and parentheses
  char State = '?';  // R running, S sleeping, T/t stopped, Z zombie...
  int ParentPid = 0;
  int ProcessGroup = 0;
  int Session = 0;
  double CpuSeconds = 0;  // user + system, at the system's clock resolution
  uint64_t RssBytes = 0;
  int Threads = 0;
};

// The statistics of a process (nullopt when it is gone), and of each of its threads.
std::optional<TProcStat> ReadProcStat(int pid);
std::vector<TProcStat> ReadThreadStats(int pid);

// A program started by us and owned by this object until it is reaped. Not thread-safe: one owner thread.
class TChildProcess {
 public:
  // Where a standard stream of the child goes.
  enum class TStdio {
    Inherit,  // the caller's own stream
    Null,     // the null device
    Pipe,     // a pipe held by this object (WriteInput, ReadLine, ReadErrorLine, ReadOutput)
    File,     // a file: input read from it; output appended to it (created with mode 0600)
  };
  struct TOptions {
    std::string Cwd;                                       // empty: the caller's folder
    std::vector<std::pair<std::string, std::string>> Env;  // added to (or replacing in) the caller's environment
    TStdio Input = TStdio::Null;
    std::string InputFile;
    TStdio Output = TStdio::Inherit;
    std::string OutputFile;
    TStdio Error = TStdio::Inherit;
    std::string ErrorFile;
    bool ErrorToOutput = false;  // standard error goes wherever standard output goes (Error is then ignored)
    // A process group of its own: signals aimed at the caller's group (a terminal's Ctrl-C) miss it, and
    // Stop and Kill reach the whole group, grandchildren included.
    bool OwnProcessGroup = false;
    // Default signal dispositions and an empty signal mask, whatever the caller blocks or ignores.
    bool DefaultSignals = false;
    // On systems whose programs have windows: the child's window is shown; else it starts hidden. Ignored
    // where programs have none.
    bool Visible = false;
  };

  TChildProcess() = default;
  // Stops a child still running (Stop with its default grace) and reaps it.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts `program` (a path, or a name searched on PATH) with `args` as its argument vector, byte for byte.
  // False when it cannot be started (no such program, pipes unavailable) or this object already holds one.
  bool Start(const std::string& program, const std::vector<std::string>& args, const TOptions& options);
  // The same with the default options: input from the null device, output and error the caller's.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  int Pid() const { return FPid; }
  // True while started and not ended.
  bool Running();

  // One line of standard output (or error) without its line end; nullopt after `timeout` or at the end.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  std::optional<std::string> ReadErrorLine(std::chrono::milliseconds timeout);
  // Appends standard output to `into` until its end (true) or until `timeout` (false).
  bool ReadOutput(std::string& into, std::chrono::milliseconds timeout);
  bool WriteInput(const std::string& text);
  void CloseInput();

  // Sleeps until the child ends, at most `timeout` or until `stop` is requested; its status, nullopt while
  // it still runs. The child is reaped on its end; later calls answer the same status.
  std::optional<TExitStatus> WaitStatus(std::chrono::milliseconds timeout, std::stop_token stop = {});
  // The same, as TExitStatus::Code().
  std::optional<int> Wait(std::chrono::milliseconds timeout, std::stop_token stop = {});
  // The status once reaped.
  const std::optional<TExitStatus>& Status() const { return FStatus; }
  // CPU time and peak memory of the reaped child.
  const TFinalUsage& FinalUsage() const { return FUsage; }

  // Signals; false when there is no running child. A suspended child keeps its sockets but runs nothing.
  bool Terminate();  // SIGTERM (a suspended child is resumed so that it can act on it)
  bool Interrupt();  // SIGINT
  // SIGSTOP; returns once the child has stopped, every thread of it (or has ended).
  bool Suspend();
  bool Resume();     // SIGCONT
  // Terminate, up to `grace` for the end, then SIGKILL; the exit code.
  std::optional<int> Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // SIGKILL and reap; the exit code.
  std::optional<int> Kill();
  // Gives the child up: it keeps running, and is reaped in the background when it ends. Pipes are closed.
  void Release();

 private:
  bool SendSignal(int sig);
  bool TryReap();
  void ClosePipes();

  int FPid = -1;
  int FPidFd = -1;
  bool FGroup = false;
  int FIn = -1;
  int FOut = -1;
  int FErr = -1;
  std::string FPendingOut, FPendingErr;
  std::optional<TExitStatus> FStatus;
  TFinalUsage FUsage;
};

// Starts `program` with `args` detached from the caller: a new session (no controlling terminal, its own
// process group, so the caller's group signals miss it), standard streams on the null device (or
// `outputFile`, appended), reaped in the background. It outlives the caller's process, not necessarily the
// caller's service: a service manager may end every process of the service; see StartTransientUnit. The new pid,
// or nullopt when it cannot be started.
std::optional<int> StartDetached(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& outputFile = {});

// True when the machine's service manager can start transient services (StartTransientUnit).
bool SystemdIsInit();
// Starts `program` with `args` as a transient service named `unit` of the machine's service manager (waiting
// at most `wait` for the manager to accept it), so that it lives outside the caller's service and survives
// its restart. True when the manager took it.
bool StartTransientUnit(const std::string& unit, const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds wait);

struct TSpawnResult {
  bool Started = false;  // the program could be started
  bool Exited = false;   // it ended within the wait
  int ExitCode = -1;     // valid when Exited (128 + signal when killed)
};

struct TUnitRunResult : TSpawnResult {
  // What the service manager said when it could not start the unit (no system bus, a refusal, a program that cannot
  // be executed); empty when the program ran, whose exit code is then ExitCode.
  std::string Failure;
};

// Runs `args` (a program and its arguments) as a transient systemd service named `unit` and waits at most `wait`
// (or until `stop`) for its end: the program lives outside the caller's service and
// survives its restart. A program still running after the wait keeps running.
TUnitRunResult RunTransientUnit(const std::string& unit, const std::vector<std::string>& args,
                                std::chrono::milliseconds wait, std::stop_token stop = {});

// Runs `argv` (a program and its arguments) so that it outlives the caller, its process group and its service
// (an installer that upgrades the caller restarts that service), and waits at most `wait` (or until `stop`) for
// its end. `name` names the run where the system keeps runs by name. Not started: Failure says why when the
// system said so. A program still running after the wait keeps running.
TUnitRunResult RunOutsideService(const std::string& name, const std::vector<std::string>& argv,
                                 std::chrono::milliseconds wait, std::stop_token stop = {});

// Runs the installer `argv` (a program and its arguments) as RunOutsideService does, and removes the installer's
// `file` after it: once the installer has ended with exit code 0, or once it has ended at all when `removeAlways`.
// The installer may outlive the caller's wait and the caller itself (an upgrade of the caller ends it), so a small
// command of the system's interpreter around the installer, living as long as it, removes the file; its exit code
// is the installer's.
TUnitRunResult RunInstallerOutsideService(const std::string& name, const std::vector<std::string>& argv,
                                          const std::string& file, bool removeAlways, std::chrono::milliseconds wait,
                                          std::stop_token stop = {});

// Starts `program` with `args` (no shell, input from the null device, output the caller's), waits at most `wait`
// (or until `stop`) for its end. A program still running after the wait keeps running and is reaped later.
// `visible`: TOptions::Visible.
TSpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait, bool visible = false, std::stop_token stop = {});

struct TConsoleResult {
  bool Started = false;
  int ExitCode = -1;
  std::string Output;       // stdout and stderr, as the program wrote them
  std::string OutputPlace;  // where the output was caught, for messages
};

// `argv` as one command line, for systems whose programs get their arguments as one text, that the usual parser
// there (CommandLineToArgvW's rules) splits back into the same arguments. An argument without blanks, quotes or
// command-interpreter characters (& | < > ^ ( )) stays as it is; any other (and an empty one) is quoted, with its
// quotes and the backslashes before them escaped, so that the interpreter takes it as one word too.
std::string JoinCommandLine(const std::vector<std::string>& argv);
// The parameters of the command interpreter ("cmd.exe") that run `argv` through it and end: "/c " and the joined
// line in one more pair of quotes, which the interpreter strips whatever the line holds.
std::string InterpreterParameters(const std::vector<std::string>& argv);

// Runs `command` through the system's command interpreter (the job is a shell command), capturing its output;
// waits at most `wait`, then kills the command and everything it started. Where the interpreter's output is caught
// in a file (OutputPlace names it), standard output alone is caught, Started is false when the file is missing
// after the run, and a command still running after `wait` keeps running: what the file holds by then is answered.
TConsoleResult RunConsole(const std::string& command, std::chrono::milliseconds wait);

}  // namespace zel::platform
