// Agent.ini on Windows: the default drive map is the machine's own drives, written so in a fresh file, and a
// [Drives] folder given with its drive letter is taken. Runs under tests/windows/wine-run.sh (a D: of its own).
#include "common/uAgentSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zel;

namespace {

// A folder of the test on drive D:, removed with the object.
class TFolder {
 public:
  TFolder() {
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~TFolder() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string Path() const { return FPath + "/"; }

 private:
  std::string FPath = "D:/zel-agent-settings";
};

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(AgentSettingsWindows, FreshFileMapsTheMachinesOwnDrives) {
  TFolder dir;
  const std::string file = dir.Path() + "AppFiles/Config/Agent.ini";
  auto s = TAgentSettings::Load(file, dir.Path(), true);
  EXPECT_TRUE(s.Warnings.empty());
  EXPECT_EQ(s.Drives.Letters(), (std::vector<char>{'C', 'D'}));
  EXPECT_EQ(s.Drives.Folder('C'), "C:/");
  EXPECT_EQ(s.Drives.Folder('D'), "D:/");
  EXPECT_EQ(s.Drives.Translate("D:\\zelWinCloudDownload\\DownLoadFiles\\a.bin"),
            "D:/zelWinCloudDownload/DownLoadFiles/a.bin");
  EXPECT_EQ(s.Drives.Translate("D:\\cmdmsg.txt"), "D:/cmdmsg.txt");
  EXPECT_NE(ReadAll(file).find("\r\n[Drives]\r\nC=C:/\r\nD=D:/\r\nReserveMB=200\r\n\r\n"), std::string::npos)
      << ReadAll(file);
  // Read back, the written file gives the same map.
  auto again = TAgentSettings::Load(file, dir.Path(), true);
  EXPECT_TRUE(again.Warnings.empty());
  EXPECT_EQ(again.Drives.Folder('C'), "C:/");
  EXPECT_EQ(again.Drives.Folder('D'), "D:/");
}

TEST(AgentSettingsWindows, DriveFoldersGivenAreTakenWhenAbsolute) {
  struct Case {
    std::string Value;
    std::string Folder;  // empty: refused, the default kept
  };
  const std::vector<Case> cases = {
      {"E:\\data", "E:\\data/"},
      {"E:/data/", "E:/data/"},
      {"Z:\\tmp\\d", "Z:\\tmp\\d/"},
      {"relative", ""},
      {"/rooted-without-drive", ""},
  };
  for (const auto& c : cases) {
    TFolder dir;
    {
      std::ofstream out(dir.Path() + "Agent.ini", std::ios::binary);
      out << "[Drives]\r\nD=" << c.Value << "\r\n";
    }
    auto s = TAgentSettings::Load(dir.Path() + "Agent.ini", dir.Path(), false);
    if (c.Folder.empty()) {
      EXPECT_EQ(s.Drives.Folder('D'), "D:/") << c.Value;
      ASSERT_EQ(s.Warnings.size(), 1u) << c.Value;
      EXPECT_NE(s.Warnings[0].find("Drives.D"), std::string::npos) << s.Warnings[0];
    } else {
      EXPECT_EQ(s.Drives.Folder('D'), c.Folder) << c.Value;
      EXPECT_TRUE(s.Warnings.empty()) << c.Value;
    }
    EXPECT_EQ(s.Drives.Folder('C'), "C:/") << c.Value;
  }
}
