// Peers of tests: TChildProcess with a group of its own, and usage from /proc.
#include "tests/support/uPeerProcess.h"

#include <filesystem>
#include <fstream>

namespace zel::test {

std::optional<TProcessUsage> ProcessUsage(int pid) {
  auto stat = platform::ReadProcStat(pid);
  if (!stat) return std::nullopt;
  TProcessUsage u;
  u.CpuSeconds = stat->CpuSeconds;
  u.RssBytes = stat->RssBytes;
  // The tick-based figures are 10 ms coarse; the scheduler's per-thread clock is exact.
  std::error_code ec;
  for (auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream ss(t.path() / "schedstat");
    uint64_t ns = 0;
    if (ss >> ns) u.ThreadCpuNanos += ns;
  }
  return u;
}

bool TPeerProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outputFile, const std::string& inputFile) {
  using S = platform::TChildProcess::TStdio;
  platform::TChildProcess::TOptions o;
  o.Input = inputFile.empty() ? S::Null : S::File;
  o.InputFile = inputFile;
  o.Output = outputFile.empty() ? S::Null : S::File;
  o.OutputFile = outputFile;
  o.ErrorToOutput = true;
  // The test runner may block or ignore signals the peer relies on, and must not share its group.
  o.OwnProcessGroup = true;
  o.DefaultSignals = true;
  return FChild.Start(program, args, o);
}

}  // namespace zel::test
