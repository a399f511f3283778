// The common ways of running a program, built on TChildProcess alone, and the command lines of systems whose
// programs get one text.
#include "platform/uChildProcess.h"

namespace zel::platform {

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  return Start(program, args, TOptions{});
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout, std::stop_token stop) {
  auto st = WaitStatus(timeout, std::move(stop));
  if (!st) return std::nullopt;
  return st->Code();
}

std::optional<int> TChildProcess::Stop(std::chrono::milliseconds grace) {
  if (FPid <= 0) return std::nullopt;
  if (Terminate())
    if (auto code = Wait(grace)) return code;
  return Kill();
}

TSpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait, bool visible, std::stop_token stop) {
  TSpawnResult res;
  TChildProcess child;
  TChildProcess::TOptions options;
  options.Visible = visible;
  if (!child.Start(program, args, options)) return res;
  res.Started = true;
  if (auto code = child.Wait(wait, std::move(stop))) {
    res.Exited = true;
    res.ExitCode = *code;
  } else {
    child.Release();
  }
  return res;
}

std::string JoinCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"&|<>^()") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand for themselves.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    // Before the closing quote they are doubled too.
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

std::string InterpreterParameters(const std::vector<std::string>& argv) {
  return "/c \"" + JoinCommandLine(argv) + "\"";
}

}  // namespace zel::platform
