// Windows programs under Wine for the tests: a private Wine prefix (made on first use, removed with the object),
// COM ports of the prefix mapped to pseudo-terminals, and runs of a program with its output caught.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "platform/uChildProcess.h"
#include "tests/support/uTempDir.h"

namespace zel::test {

// wine64 itself (the `wine` wrapper would start the 32-bit loader, which these machines cannot run).
inline constexpr const char* kWine64 = "/usr/lib/wine/wine64";
inline constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

struct TWineRun {
  bool Started = false;
  int ExitCode = -1;
  std::string Output;  // standard output and error, CR LF turned into LF
};

class TWinePrefix {
 public:
  TWinePrefix();
  // Ends the prefix's server and everything still running in it.
  ~TWinePrefix();
  TWinePrefix(const TWinePrefix&) = delete;
  TWinePrefix& operator=(const TWinePrefix&) = delete;

  // Runs `program` (a Windows program, by its Linux path) with `args` in the Linux folder `cwd` (the Windows
  // folder Z:<cwd>), waiting at most `wait`.
  TWineRun Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               std::chrono::milliseconds wait = std::chrono::seconds(120));
  // Starts `program` under Wine as `child` without waiting, its output and error appended to `outputFile`.
  bool Start(platform::TChildProcess& child, const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd, const std::string& outputFile);
  // Makes drive `letter` of the prefix the Linux folder `folder` (made first when it is missing).
  void MapDrive(char letter, const std::string& folder);
  // Maps COM<n> of the prefix to the device `device` (a pseudo-terminal) through Wine's port list in the
  // registry. The prefix's server reads the list when it starts: it is ended here, so the next run sees it.
  void MapPort(int n, const std::string& device);
  // The prefix's folder (drive_c, dosdevices below it).
  std::string Path() const { return FDir.Str(); }

 private:
  std::vector<std::pair<std::string, std::string>> Env() const;
  void EndServer();
  TTempDir FDir{"zelwine"};
};

}  // namespace zel::test
