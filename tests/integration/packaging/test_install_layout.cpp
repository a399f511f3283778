// What the package ships, installed into a private folder with CMake's own install step (the step CPack
// packs): every program, library and icon where the programs look for it, that is beside them in
// opt/zelora, and the programs' run path finding the printer library and the modules there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "support/TestSupport.h"
#include "tests/support/uBuildPaths.h"

namespace fs = std::filesystem;

namespace zel::test {
namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(InstallLayout, ProgramsLibrariesAndIconsStandWhereTheProgramsLookForThem) {
  TTempDir root;
  const platform::TConsoleResult install =
      platform::RunConsole("cmake --install " + Quote(zel::test::BinaryDir()) + " --prefix " + Quote(root.Path()) + " 2>&1",
                           std::chrono::seconds(120));
  ASSERT_EQ(install.ExitCode, 0) << install.Output;
  const std::string folder = root.Path() + "opt/zelora/";
  for (const char* file : {"ZelWinCloudService", "ZelGetSerialMsgService", "zelprinter", "zelora-rollback-watch",
                           "libzelprintersdk.so.1", "libScalesSDK.so", "libzelmira.so", "libzeldesktop.so",
                           "libzelsound.so", "include/zelprintersdk.h"})
    EXPECT_TRUE(fs::is_regular_file(folder + file)) << file;
  // The agent opens the tray icon and the upgrade prompt's icon from its own folder; the SVG sources go along.
  const std::string icons = zel::test::SourceDir() + "/agent/shell/icons/";
  for (const char* icon : {"ZelWinCloudService.png", "AppUpdate.png", "ZelWinCloudService.svg", "AppUpdate.svg"}) {
    const std::string shipped = ReadFile(folder + icon);
    EXPECT_FALSE(shipped.empty()) << icon;
    EXPECT_EQ(shipped, ReadFile(icons + icon)) << icon;
  }
  EXPECT_EQ(ReadFile(folder + "ZelWinCloudService.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The installed programs find the printer library beside them, not in the build tree.
  for (const char* program : {"ZelWinCloudService", "ZelGetSerialMsgService", "zelprinter"}) {
    const platform::TConsoleResult ldd = platform::RunConsole("ldd " + Quote(folder + program), std::chrono::seconds(30));
    EXPECT_NE(ldd.Output.find("libzelprintersdk.so.1 => " + folder + "libzelprintersdk.so.1"), std::string::npos)
        << program << "\n" << ldd.Output;
  }
  // The modules the agent loads through that run path when it needs the desktop or the volume have all
  // their own libraries (the platform layer they use comes from the agent).
  for (const char* module : {"libzeldesktop.so", "libzelsound.so"}) {
    const platform::TConsoleResult ldd = platform::RunConsole("ldd " + Quote(folder + module), std::chrono::seconds(30));
    EXPECT_EQ(ldd.ExitCode, 0) << module << "\n" << ldd.Output;
    EXPECT_EQ(ldd.Output.find("not found"), std::string::npos) << module << "\n" << ldd.Output;
  }
  // What the programs write beside themselves is data: links into /var/opt/zelora, which the package's purge
  // clears; nothing of it may land in the package's own folder.
  for (const char* data : {"AppFiles", "drives", "cache"}) {
    EXPECT_TRUE(fs::is_symlink(folder + data)) << data;
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(folder + data, ec).string(), std::string("/var/opt/zelora/") + data) << data;
  }
  EXPECT_TRUE(fs::is_symlink(root.Path() + "usr/bin/zelprinter"));
  // The operator's documents go along, with the pictures they show; the developers' stay in the source tree.
  const std::string docs = root.Path() + "usr/share/doc/zelora-terminal/";
  for (const char* doc : {"operator.md", "settings.md", "desktop.md", "printersdk.md", "images/tray-menu.png"})
    EXPECT_TRUE(fs::is_regular_file(docs + doc)) << doc;
  for (const char* doc : {"fuzzing.md", "devcloud.md", "architecture.md", "mqtt.md"})
    EXPECT_FALSE(fs::exists(docs + doc)) << doc;
}

}  // namespace
}  // namespace zel::test
