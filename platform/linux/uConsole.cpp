// The console command runner and transient services: the shell and systemd's tools.
#include <algorithm>

#include "platform/uChildProcess.h"

namespace zel::platform {

TConsoleResult RunConsole(const std::string& command, std::chrono::milliseconds wait) {
  TConsoleResult res;
  res.OutputPlace = "(pipe)";
  TChildProcess::TOptions o;
  o.Output = TChildProcess::TStdio::Pipe;
  o.ErrorToOutput = true;
  o.OwnProcessGroup = true;  // a time-out ends what the command started as well
  TChildProcess child;
  if (!child.Start("/bin/sh", {"-c", command}, o)) return res;
  res.Started = true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (!child.ReadOutput(res.Output, wait)) {
    child.Kill();
  } else {
    // The output ended: the shell is ending, or has left a child holding no output behind it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!child.Wait(std::max(left, std::chrono::milliseconds(0)))) child.Kill();
  }
  if (child.Status() && child.Status()->Value >= 0) res.ExitCode = child.Status()->Code();
  return res;
}

TUnitRunResult RunTransientUnit(const std::string& unit, const std::vector<std::string>& args,
                                std::chrono::milliseconds wait, std::stop_token stop) {
  TUnitRunResult res;
  std::vector<std::string> all = {"--unit=" + unit, "--collect", "--quiet", "--wait", "--service-type=exec", "--"};
  all.insert(all.end(), args.begin(), args.end());
  // The unit's own output goes to the journal; what arrives here is systemd-run's alone. Its exit code cannot
  // tell its own failure from the program's, its words can.
  TChildProcess::TOptions o;
  o.Error = TChildProcess::TStdio::Pipe;
  TChildProcess child;
  if (!child.Start("systemd-run", all, o)) return res;
  res.Started = true;
  auto code = child.Wait(wait, std::move(stop));
  if (!code) {
    child.Release();
    return res;
  }
  res.Exited = true;
  res.ExitCode = *code;
  if (*code != 0) {
    while (auto line = child.ReadErrorLine(std::chrono::milliseconds(0))) {
      if (line->empty()) continue;
      if (!res.Failure.empty()) res.Failure += "; ";
      res.Failure += *line;
    }
  }
  return res;
}

TUnitRunResult RunOutsideService(const std::string& name, const std::vector<std::string>& argv,
                                 std::chrono::milliseconds wait, std::stop_token stop) {
  // With systemd the program becomes a transient unit of its own: stopping a service ends every process of its
  // control group, a new session included. Without it, a session of its own is enough.
  if (SystemdIsInit()) {
    auto r = RunTransientUnit(name, argv, wait, std::move(stop));
    if (!r.Started) r.Failure = "systemd-run cannot be started";
    return r;
  }
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), argv.begin(), argv.end());
  TUnitRunResult r;
  static_cast<TSpawnResult&>(r) = SpawnAndWait("setsid", args, wait, false, std::move(stop));
  if (!r.Started) r.Failure = "setsid cannot be started";
  return r;
}

bool StartTransientUnit(const std::string& unit, const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds wait) {
  // systemd-run reads options up to the first word that is none: a program named like an option is refused.
  if (program.empty() || program[0] == '-') return false;
  std::vector<std::string> all = {"--unit=" + unit, "--collect", "--quiet", "--no-block", program};
  all.insert(all.end(), args.begin(), args.end());
  auto r = SpawnAndWait("systemd-run", all, wait);
  return r.Exited && r.ExitCode == 0;
}

}  // namespace zel::platform
