// Wine prefixes of the tests: WINEDEBUG=-all keeps Wine's own messages out of the output; the Mono and Gecko
// installers are turned off, so that making a prefix asks nothing.
#include "uWinePrefix.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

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

bool TWinePrefix::Start(platform::TChildProcess& child, const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& outputFile) {
  platform::TChildProcess::TOptions o;
  o.Cwd = cwd;
  o.Env = Env();
  o.Output = platform::TChildProcess::TStdio::File;
  o.OutputFile = outputFile;
  o.ErrorToOutput = true;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  return child.Start(kWine64, all, o);
}

void TWinePrefix::MapDrive(char letter, const std::string& folder) {
  // The drives are links in dosdevices/, which the prefix has once Wine has made it.
  const std::filesystem::path devices = std::filesystem::path(FDir.Str()) / "dosdevices";
  if (!std::filesystem::exists(devices)) {
    TWineRun r = Run("wineboot", {"--init"}, FDir.Str());
    if (r.ExitCode != 0) throw std::runtime_error("wineboot failed: " + r.Output);
  }
  std::filesystem::create_directories(folder);
  const std::filesystem::path link = devices / (std::string(1, static_cast<char>(std::tolower(letter))) + ":");
  std::filesystem::remove(link);
  std::filesystem::create_directory_symlink(folder, link);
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
