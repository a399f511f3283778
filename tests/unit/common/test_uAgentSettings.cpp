// Agent.ini: created with defaults and mode 0600, bad values fall back with a note, a broken file never stops.
#include "common/uAgentSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace zel;

TEST(AgentSettings, MissingFileIsCreatedWithDefaultsAndMode0600) {
  zel::test::TTempDir dir;
  std::string file = dir.Path() + "AppFiles/Config/Agent.ini";
  auto s = TAgentSettings::Load(file, dir.Path(), true);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(s.Warnings.empty());
  EXPECT_EQ(s.Key.size(), 16u);
  EXPECT_EQ(s.IV.size(), 16u);
  EXPECT_EQ(s.Drives.Folder('C'), "/");
  EXPECT_EQ(s.Drives.Folder('D'), dir.Path() + "drives/D/");
  EXPECT_EQ(s.DpkgStatus, "/var/lib/dpkg/status");
  EXPECT_FALSE(s.UpgradeAnswer);
  EXPECT_EQ(s.UiMode, "auto");
  EXPECT_EQ(s.DriveReserveMB, 200u);
  // Reading the created file gives the same values.
  auto again = TAgentSettings::Load(file, dir.Path(), true);
  EXPECT_EQ(again.BaseUrl, s.BaseUrl);
  EXPECT_EQ(again.Key, s.Key);
  EXPECT_EQ(again.Drives.Folder('D'), s.Drives.Folder('D'));
  EXPECT_TRUE(again.Warnings.empty());
  // The drive map as written: the root and the folder beside the program.
  EXPECT_NE(zel::test::ReadFile(file).find("\r\n[Drives]\r\nC=/\r\nD=" + dir.Path() +
                                           "drives/D/\r\nReserveMB=200\r\n\r\n"),
            std::string::npos);
}

TEST(AgentSettings, ValuesAreReadAndBadOnesFallBackToDefaults) {
  zel::test::TTempDir dir;
  std::string file = dir.Path() + "Agent.ini";
  zel::test::WriteFile(file,
                       "[OpenApi]\nBaseUrl=https://cloud.example:8443/\nKey=short\nIV=0123456789abcdef\nCaFile=/etc/ca.pem\n"
                       "[Network]\nPingTarget=127.0.0.1\n"
                       "[Drives]\nD=/srv/d\nE=relative\n"
                       "[Ports]\nCOM3=/dev/pts/7\n"
                       "[Ui]\nUpgradeAnswer=maybe\nMode=windowed\n");
  auto d = TAgentSettings::Defaults(dir.Path());
  auto s = TAgentSettings::Load(file, dir.Path(), true);
  EXPECT_EQ(s.BaseUrl, "https://cloud.example:8443");
  EXPECT_EQ(s.Key, d.Key);
  EXPECT_EQ(s.IV, "0123456789abcdef");
  EXPECT_EQ(s.CaFile, "/etc/ca.pem");
  EXPECT_EQ(s.PingTarget, "127.0.0.1");
  EXPECT_EQ(s.IpEchoUrl, d.IpEchoUrl);
  EXPECT_EQ(s.Drives.Folder('D'), "/srv/d/");
  EXPECT_EQ(s.Drives.Folder('E'), "");
  EXPECT_EQ(s.Ports.Device("COM3"), "/dev/pts/7");
  EXPECT_EQ(s.Ports.Device("com2"), "/dev/ttyS1");
  EXPECT_FALSE(s.UpgradeAnswer);
  EXPECT_EQ(s.UiMode, "auto");
  ASSERT_EQ(s.Warnings.size(), 4u);
  EXPECT_NE(s.Warnings[0].find("OpenApi.Key"), std::string::npos);
  EXPECT_EQ(s.Warnings[0].find("short"), std::string::npos) << "a secret must not reach the log";
  EXPECT_NE(s.Warnings[1].find("Drives.E"), std::string::npos);
  EXPECT_NE(s.Warnings[2].find("Ui.UpgradeAnswer"), std::string::npos);
  EXPECT_NE(s.Warnings[3].find("Ui.Mode"), std::string::npos);
}

TEST(AgentSettings, UiModeTakesItsThreeValues) {
  zel::test::TTempDir dir;
  for (const char* mode : {"auto", "desktop", "headless"}) {
    zel::test::WriteFile(dir.Path() + "Agent.ini", std::string("[Ui]\nMode=") + mode + "\n");
    auto s = TAgentSettings::Load(dir.Path() + "Agent.ini", dir.Path(), false);
    EXPECT_EQ(s.UiMode, mode);
    EXPECT_TRUE(s.Warnings.empty()) << mode;
  }
}

TEST(AgentSettings, GarbageFileGivesDefaults) {
  zel::test::TTempDir dir;
  std::string file = dir.Path() + "Agent.ini";
  zel::test::WriteFile(file, std::string("\x00\xff[[[=\n=\n", 9));
  auto s = TAgentSettings::Load(file, dir.Path(), true);
  EXPECT_EQ(s.BaseUrl, TAgentSettings::Defaults(dir.Path()).BaseUrl);
}

// The download reserve lives among the drive letters without being taken for one.
TEST(AgentSettings, DriveReserveIsReadBesideTheLetters) {
  struct TCase {
    std::string Value;
    std::uint64_t Expected;
    bool Warned;
  } cases[] = {{"0", 0, false},     {"512", 512, false}, {"-1", 200, true}, {"12x", 200, true},
               {"", 200, true},     {"+5", 200, true},   {"99999999999999999999", 200, true}};
  zel::test::TTempDir dir;
  for (const auto& c : cases) {
    zel::test::WriteFile(dir.Path() + "Agent.ini", "[Drives]\nD=/srv/d\nReserveMB=" + c.Value + "\n");
    auto s = TAgentSettings::Load(dir.Path() + "Agent.ini", dir.Path(), false);
    EXPECT_EQ(s.DriveReserveMB, c.Expected) << c.Value;
    EXPECT_EQ(s.Drives.Folder('D'), "/srv/d/") << c.Value;
    EXPECT_TRUE(s.Drives.Folder('R').empty()) << c.Value;
    ASSERT_EQ(s.Warnings.size(), c.Warned ? 1u : 0u) << c.Value;
    if (c.Warned) {
      EXPECT_NE(s.Warnings[0].find("Drives.ReserveMB"), std::string::npos) << c.Value;
    }
  }
}

TEST(AgentSettings, MqttPacketLimitIsAPositiveWholeNumberOfBytes) {
  zel::test::TTempDir dir;
  EXPECT_EQ(TAgentSettings::Defaults(dir.Path()).MqttMaxPacketBytes, 1048576u);
  EXPECT_NE(TAgentSettings::DefaultFileText(dir.Path()).find("[Mqtt]\r\nMaxPacketBytes=1048576\r\n"), std::string::npos);
  struct TCase {
    const char* Value;
    uint64_t Want;
    bool Warned;
  };
  const TCase cases[] = {{"65536", 65536, false}, {"0", 1048576, true},     {"-5", 1048576, true},
                         {"1k", 1048576, true},   {"", 1048576, true},      {"268435461", 268435461, false}};
  for (const auto& c : cases) {
    zel::test::WriteFile(dir.Path() + "Agent.ini", std::string("[Mqtt]\nMaxPacketBytes=") + c.Value + "\n");
    auto s = TAgentSettings::Load(dir.Path() + "Agent.ini", dir.Path(), false);
    EXPECT_EQ(s.MqttMaxPacketBytes, c.Want) << c.Value;
    ASSERT_EQ(s.Warnings.size(), c.Warned ? 1u : 0u) << c.Value;
    if (c.Warned) {
      EXPECT_NE(s.Warnings[0].find("Mqtt.MaxPacketBytes"), std::string::npos) << c.Value;
    }
  }
}

// The Open API values shipped for the development cloud are named while any is left, so that a terminal on
// them is noticed at every start.
TEST(AgentSettings, TheDevelopmentValuesLeftAreNamed) {
  struct TCase {
    std::string OpenApi;
    std::vector<std::string> Left;
  };
  const std::vector<TCase> cases = {
      {"", {"BaseUrl", "Key", "IV"}},
      {"BaseUrl=https://cloud.example\n", {"Key", "IV"}},
      {"Key=0123456789abcdef\nIV=fedcba9876543210\n", {"BaseUrl"}},
      {"BaseUrl=https://cloud.example\nKey=0123456789abcdef\nIV=fedcba9876543210\n", {}},
      {"BaseUrl=https://cloud.example\nKey=short\nIV=fedcba9876543210\n", {"Key"}},  // a bad key falls back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OpenApi);
    zel::test::TTempDir dir;
    zel::test::WriteFile(dir.Path() + "Agent.ini", "[OpenApi]\n" + c.OpenApi);
    EXPECT_EQ(TAgentSettings::Load(dir.Path() + "Agent.ini", dir.Path(), false).DevelopmentValuesLeft(), c.Left);
  }
}
