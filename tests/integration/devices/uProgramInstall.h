// One installation of a program in a private folder, as the terminal has it: the program, the scale library
// beside it, the settings file mapping the module's port, and the printer library's configuration file in the
// folder the program runs in.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/uAgentSettings.h"
#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uBuildPaths.h"

namespace zel::test {

class TProgramInstall {
 public:
  // Copies `program` and the scale library into a fresh folder.
  explicit TProgramInstall(const std::string& program) {
    namespace fs = std::filesystem;
    FExe = Dir.Path() + fs::path(program).filename().string();
    fs::copy_file(program, FExe);
    fs::copy_file(zel::test::BuiltFile("SCALES_SDK"), Dir.Path() + "libScalesSDK.so");
    fs::create_directories(Dir.Path() + "run");
    MapPorts("/nonexistent/scale");
    MapPrinters("/nonexistent/label", "/nonexistent/receipt");
  }

  // Agent.ini with COM2 (the module's port) on `scalePort`; the cloud settings point at a closed loopback port.
  void MapPorts(const std::string& scalePort) {
    std::string text = TAgentSettings::DefaultFileText(Dir.Path());
    auto replace = [&](const std::string& from, const std::string& to) {
      auto at = text.find(from);
      if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("[Ports]\r\n", "[Ports]\r\nCOM2=" + scalePort + "\r\n");
    auto base = text.find("BaseUrl=");
    text.replace(base, text.find("\r\n", base) - base, "BaseUrl=https://127.0.0.1:9");
    WriteFile(Dir.Path() + "AppFiles/Config/Agent.ini", text);
  }

  // The printer library's device settings, read from the folder the program runs in.
  void MapPrinters(const std::string& label, const std::string& receipt) {
    // An empty USB tree: nothing of this machine is found or probed.
    std::filesystem::create_directories(Dir.Path() + "sysfs");
    WriteFile(Dir.Path() + "zelprintersdkconfig.ini",
              "[Label]\r\nModeName=" + label + "\r\nBaudRate=115200\r\n\r\n[Pos]\r\nModeName=" + receipt +
                  "\r\n\r\n[Usb]\r\nSysfsRoot=" + Dir.Path() + "sysfs\r\n");
  }

  bool Start(platform::TChildProcess& p) {
    platform::TChildProcess::TOptions o;
    o.Cwd = Dir.Path();
    // No display: the headless interface, whose texts reach the log.
    o.Env = {{"ZEL_RUNTIME_DIR", Dir.Path() + "run"}, {"LANG", "C.UTF-8"}, {"DISPLAY", ""}};
    return p.Start(FExe, {}, o);
  }

  // Runs the program to its end; its exit code, -1 when it did not end within a minute.
  int Run() {
    platform::TChildProcess p;
    if (!Start(p)) return -1;
    auto code = p.Wait(std::chrono::seconds(60));
    return code ? *code : -1;
  }

  std::vector<std::string> LogMessages(const std::string& logRoot) const {
    return test::LogMessagesOfAllDays(Dir.Path() + "AppFiles/" + logRoot + "/");
  }
  std::string ConfigFile() const { return Dir.Path() + "AppFiles/Config/Config.ini"; }
  std::string ConfigText() const { return ReadFile(ConfigFile()); }

  TTempDir Dir;

 private:
  std::string FExe;
};

}  // namespace zel::test
