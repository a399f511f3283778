// Profile files: write-through, key order, code page at the file boundary.
#include "common/uIniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uCodePage.h"
#include "tests/support/TestSupport.h"

using namespace zel;

TEST(IniFile, KeysKeepTheOrderOfFirstWriteAndValuesAreUnquoted) {
  zel::test::TTempDir dir;
  std::string file = dir.Path() + "Config.ini";
  {
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("ScaleInfo", "ZEL_Scale_MachineNo", "def"), "def");
    ini.WriteString("ScaleInfo", "ZEL_Scale_MachineNo", "ZEL123456789012345");
    ini.WriteString("ScaleInfo", "ZEL_Scale_AdGravity", "9.7940");
    ini.WriteString("LabPrtInfo", "ZEL_LabPrt_Version", "V1 2");
    ini.WriteString("ScaleInfo", "ZEL_Scale_MachineNo", "NEW");
  }
  EXPECT_EQ(zel::test::ReadFile(file),
            "[ScaleInfo]\r\nZEL_Scale_MachineNo=NEW\r\nZEL_Scale_AdGravity=9.7940\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=V1 2\r\n");
  TIniFile again(file);
  EXPECT_EQ(again.ReadSection("ScaleInfo"), (std::vector<std::string>{"ZEL_Scale_MachineNo", "ZEL_Scale_AdGravity"}));
  EXPECT_EQ(again.ReadString("LabPrtInfo", "ZEL_LabPrt_Version", ""), "V1 2");
}

TEST(IniFile, ReadsAndWritesTheAnsiCodePage) {
  ASSERT_TRUE(platform::SetAnsiCodePage("GBK"));
  zel::test::TTempDir dir;
  std::string file = dir.Path() + "a.ini";
  zel::test::WriteFile(file, "[S]\r\nK=" + platform::Utf8ToAnsi("称重") + "\r\n");
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "称重");
  ini.WriteString("S", "L", "打印");
  EXPECT_NE(zel::test::ReadFile(file).find(platform::Utf8ToAnsi("打印")), std::string::npos);
  platform::SetAnsiCodePage("UTF-8");
}

TEST(IniFile, AnUnwritableFileThrowsOnWrite) {
  TIniFile ini("/nonexistent-folder/x.ini");
  EXPECT_THROW(ini.WriteString("S", "K", "V"), std::runtime_error);
}

// A profile that is there but cannot be read (here a link that leads nowhere but to itself; permissions do not
// stop root) reads as empty and is never replaced by what one write would make of it.
TEST(IniFile, AFileThatCannotBeReadIsNeverWrittenOver) {
  zel::test::TTempDir dir;
  const std::string file = dir.Path() + "Config.ini";
  std::filesystem::create_symlink("Config.ini", file);
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("ScaleInfo", "ZEL_Scale_MachineNo", "def"), "def");
  EXPECT_THROW(ini.WriteString("ScaleInfo", "ZEL_Scale_MachineNo", "X"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator{}), 1);
}
