// The package's units pass `systemd-analyze verify` without a single warning. The verifier insists that the
// programs a unit starts exist, so the units are checked in a private folder where /opt/zelora/ stands for
// that folder and the programs are stand-ins; every other line is checked as shipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "support/TestSupport.h"
#include "tests/support/uBuildPaths.h"

namespace fs = std::filesystem;

namespace zel::test {
namespace {

const char* kUnits[] = {"zelwincloudservice.service", "zelgetserialmsgservice.service"};
const std::string kProgramFolder = "/opt/zelora/";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(SystemdUnits, PassSystemdAnalyzeVerifyWithoutWarnings) {
  if (platform::RunConsole("command -v systemd-analyze", std::chrono::seconds(10)).ExitCode != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  TTempDir dir;
  const std::regex exec(R"(^Exec\w+=[-@:+!]*/opt/zelora/(\S+))");
  std::string paths;
  for (const char* unit : kUnits) {
    std::string text = ReadFile(zel::test::SourceDir() + "/packaging/" + unit);
    ASSERT_FALSE(text.empty()) << unit;
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (!std::regex_search(line, m, exec)) continue;
      WriteFile(dir.Path() + m[1].str(), "#!/bin/sh\n");
      fs::permissions(dir.Path() + m[1].str(), fs::perms::owner_all);
    }
    for (size_t p = text.find(kProgramFolder); p != std::string::npos; p = text.find(kProgramFolder, p))
      text.replace(p, kProgramFolder.size(), dir.Path());
    WriteFile(dir.Path() + unit, text);
    paths += " " + Quote(dir.Path() + unit);
  }
  const platform::TConsoleResult r =
      platform::RunConsole("systemd-analyze verify --man=no" + paths + " 2>&1", std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "") << "the verifier warned";
}

}  // namespace
}  // namespace zel::test
