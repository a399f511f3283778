// System helpers: commands, processes, version table, hashing, hexadecimal, zip, GUIDs, drives.
#include "agent/base/uSysHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace zel;

TEST(SysHelpers, RunCommandAnswersTheOutputWithCrLfLines) {
  EXPECT_EQ(RunCommand("printf 'a\\nb\\n'"), "a\r\nb\r\n");
  EXPECT_EQ(RunCommand("true"), "");
  EXPECT_EQ(RunCommand("printf 'x'"), "x\r\n");
}

TEST(SysHelpers, ConcurrentRunCommandsGetTheirOwnOutput) {
  std::string a, b;
  std::thread t1([&] { a = RunCommand("sleep 0.2; echo one"); });
  std::thread t2([&] { b = RunCommand("echo two"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "one\r\n");
  EXPECT_EQ(b, "two\r\n");
}

TEST(SysHelpers, SplitParamsRespectsQuotes) {
  EXPECT_EQ(SplitParams(R"(/S /D="C:\Program Files\x" "a ""b""" c)"),
            (std::vector<std::string>{"/S", R"(/D=C:\Program Files\x)", R"(a "b")", "c"}));
  EXPECT_TRUE(SplitParams("   ").empty());
  EXPECT_EQ(SplitParams(R"("")"), std::vector<std::string>{""});
}

TEST(SysHelpers, ShellExecuteAndWaitWaitsForTheProgram) {
  zel::test::TTempDir dir;
  std::string marker = dir.Path() + "done";
  ShellExecuteAndWait("/bin/sh", std::vector<std::string>{"-c", "sleep 0.2; touch '" + marker + "'"}, false);
  EXPECT_TRUE(fs::exists(marker));
}

TEST(SysHelpers, KillProcessByNameMatchesWithoutCaseAndSparesTheGivenProcess) {
  zel::test::TTempDir dir;
  fs::copy_file("/bin/sleep", dir.Path() + "ZelSleeper");
  platform::TChildProcess doomed, spared;
  ASSERT_TRUE(doomed.Start(dir.Path() + "ZelSleeper", {"300"}));
  ASSERT_TRUE(spared.Start(dir.Path() + "ZelSleeper", {"300"}));
  auto sleepers = [] {
    std::vector<int> pids;
    for (auto& p : platform::ListProcesses())
      if (p.ExeName == "ZelSleeper") pids.push_back(p.Pid);
    return pids;
  };
  ASSERT_EQ(sleepers().size(), 2u);
  EXPECT_FALSE(KillProcessByName("no-such-program-xyz", 0));
  EXPECT_TRUE(KillProcessByName("zelsleeper", spared.Pid()));
  // The kill returns once the process has ended: nothing to wait for.
  EXPECT_EQ(sleepers(), std::vector<int>{spared.Pid()});
  EXPECT_EQ(doomed.Wait(std::chrono::seconds(10)), 128 + 15);
  EXPECT_TRUE(spared.Running());
}

TEST(SysHelpers, WindowsVersionTable) {
  struct {
    int major, minor, build, answer;
  } cases[] = {{6, 0, 6000, 7}, {6, 1, 7601, 7}, {6, 2, 9200, 8}, {6, 3, 9600, 8}, {6, 4, 0, 7},
               {10, 0, 19045, 10}, {10, 0, 21999, 10}, {10, 0, 22000, 11}, {10, 0, 22631, 11}, {5, 1, 2600, 7}};
  for (auto& c : cases) EXPECT_EQ(MapWindowsVersion(c.major, c.minor, c.build), c.answer) << c.major << "." << c.build;
}

TEST(SysHelpers, Md5AndHex) {
  EXPECT_EQ(MD5Hex("", false), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(StrMD5_16("", true), "8F00B204E9800998");
  // The will key: digits 9 to 24 of the topic's digest, lower case.
  EXPECT_EQ(StrMD5_16("equipment_active_publish_v1", false), MD5Hex("equipment_active_publish_v1", false).substr(8, 16));
  EXPECT_EQ(BytesToHex(std::string("\x00\x1f\xab", 3)), "001FAB");
  EXPECT_EQ(HexToBytes("00 1fAB"), std::string("\x00\x1f\xab", 3));
  zel::test::TTempDir dir;
  zel::test::WriteFile(dir.Path() + "f", "abc");
  EXPECT_EQ(FileMD5(dir.Path() + "f", true), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_THROW(FileMD5(dir.Path() + "missing", true), std::runtime_error);
}

TEST(SysHelpers, ZipDirectoryUsesForwardSlashesAndDeleteDirectoryRemovesTheTree) {
  zel::test::TTempDir dir;
  std::string base = dir.Path() + "AIData";
  zel::test::WriteFile(base + "/zelAIFeature", "f");
  zel::test::WriteFile(base + "/Sub/File.txt", "x");
  std::string zip = dir.Path() + "AIDataUp.zip";
  zel::test::WriteFile(zip, "old");
  EXPECT_TRUE(ZipDirectory(zip, base, base));
  ASSERT_EQ(std::system(("unzip -Z1 '" + zip + "' > '" + dir.Path() + "names'").c_str()), 0);
  EXPECT_EQ(zel::test::ReadFile(dir.Path() + "names"), "Sub/File.txt\nzelAIFeature\n");
  // An empty folder still gives an archive, as the log writer's day archives always did.
  fs::create_directories(dir.Path() + "Empty");
  EXPECT_TRUE(ZipDirectory(dir.Path() + "empty.zip", dir.Path() + "Empty", dir.Path() + "Empty"));
  EXPECT_TRUE(fs::exists(dir.Path() + "empty.zip"));
  DeleteDirectory(base);
  EXPECT_FALSE(fs::exists(base));
}

TEST(SysHelpers, GuidAndDrives) {
  std::regex guid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  std::string a = NewGuidText(), b = NewGuidText();
  EXPECT_TRUE(std::regex_match(a, guid)) << a;
  EXPECT_NE(a, b);
  platform::TDriveMap drives;
  drives.Set('C', "/");
  drives.Set('Q', "/no/such/folder");
  HDStoArr arr;
  GetDiskInfoArr(arr, drives);
  ASSERT_EQ(arr.size(), 1u);
  EXPECT_EQ(arr[0].HDName, "C");
  EXPECT_TRUE(std::regex_match(arr[0].TotalStg, std::regex(R"(^\d+\.\d\d$)"))) << arr[0].TotalStg;
  std::vector<std::string> list;
  GetFixedDrives(list, drives);
  EXPECT_EQ(list, std::vector<std::string>{"C"});
  EXPECT_GT(GetTotalPhysMemory(), GetAvailPhysMemory());
  EXPECT_EQ(FormatFloat2(0), "0.00");
  EXPECT_EQ(FormatFloat2(1234.567), "1234.57");
}
