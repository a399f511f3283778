// Wine prefixes of the tests: WINEDEBUG=-all keeps Wine's own messages out of the output; the Mono and Gecko
// installers are turned off, so that making a prefix asks nothing.
#include "uWinePrefix.h"

#include <algorithm>

namespace zel::test {

TWinePrefix::TWinePrefix() = default;

TWinePrefix::~TWinePrefix() {
  platform::TChildProcess kill;
  platform::TChildProcess::TOptions o;
  o.Env = Env();
  o.Output = platform::TChildProcess::TStdio::Null;
  o.Error = platform::TChildProcess::TStdio::Null;
  if (kill.Start(kWineServer, {"-k"}, o)) kill.Wait(std::chrono::seconds(30));
  EndServer();
}

std::vector<std::pair<std::string, std::string>> TWinePrefix::Env() const {
  return {{"WINEPREFIX", FDir.Str()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"WINEARCH", "win64"}, {"DISPLAY", ""}};
}

TWineRun TWinePrefix::Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          std::chrono::milliseconds wait) {
  TWineRun run;
  platform::TChildProcess child;
  platform::TChildProcess::TOptions o;
  o.Cwd = cwd;
  o.Env = Env();
  o.Output = platform::TChildProcess::TStdio::Pipe;
  o.ErrorToOutput = true;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  if (!child.Start(kWine64, all, o)) return run;
  run.Started = true;
  bool ended = child.ReadOutput(run.Output, wait);
  auto code = ended ? child.Wait(wait) : std::nullopt;
  if (!code) child.Kill();
  run.ExitCode = code.value_or(-1);
  run.Output.erase(std::remove(run.Output.begin(), run.Output.end(), '\r'), run.Output.end());
  return run;
}

void TWinePrefix::MapPort(int n, const std::string& device) {
  TWineRun r = Run("reg", {"add", "HKLM\\Software\\Wine\\Ports", "/v", "COM" + std::to_string(n), "/d", device, "/f"},
                   FDir.Str());
  if (r.ExitCode != 0) throw std::runtime_error("reg add failed: " + r.Output);
  EndServer();
}

void TWinePrefix::EndServer() {
  // -w returns once the server has ended, the registry written.
  platform::TChildProcess wait;
  platform::TChildProcess::TOptions o;
  o.Env = Env();
  if (wait.Start(kWineServer, {"-w"}, o)) wait.Wait(std::chrono::seconds(60));
}

}  // namespace zel::test
