// TParamInfoClass over a scripted display and sound server and fixture files: rules, formats, failure values
// and log lines.
#include "agent/terminal_info/uParamInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/uLogCapture.h"
#include "tests/support/uReportShapes.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uBuildPaths.h"

namespace zel {
namespace {

using platform::TGammaRamp;
using platform::TVolumeReading;

struct TScriptedDisplay : platform::TDisplay {
  bool Fail = false;
  std::optional<TGammaRamp> Ramp;
  platform::TScreenSize PrimaryScreenSize() override {
    if (Fail) throw std::runtime_error("cannot open display \":77\"");
    return {1920, 1080};
  }
  int LogicalDpiX() override {
    if (Fail) throw std::runtime_error("cannot open display \":77\"");
    return 96;
  }
  std::optional<TGammaRamp> GetGammaRamp() override {
    if (Fail) throw std::runtime_error("cannot open display \":77\"");
    return Ramp;
  }
  bool SetGammaRamp(const TGammaRamp&) override { return false; }
};

struct TScriptedVolume : platform::TSoundVolume {
  TVolumeReading Reading;
  bool Throw = false;
  TVolumeReading GetMasterVolume() override {
    if (Throw) throw std::runtime_error("sound server crashed");
    return Reading;
  }
  bool SetMasterVolume(double, std::string*) override { return false; }
};

class ParamInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Device.SN = "ZEL2024ABCD0123456";  // 18 characters
    Device.FullType = "III";
    Device.FullValue = "15";
    Device.ApGravity = "9.7940";
    Device.AdGravity = "9.7950";
    Device.LabPrtVersion = "L1.2";
    Device.LabPrtMileage = "1234";
    Device.LabPrtLevel = "3";
    Device.LabPrtConc = "8";
    Device.LabPrtSpeed = "4";
    Device.PosPrtVersion = "P2.0";
    Sources.Drives.Set('C', Folder.Str() + "/");
    Sources.ProcessorTimes = Folder.Write("stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4\n").string();
    Sources.ThermalSensors = (Folder.Dir() / "thermal").string();
    Sources.CpuSampleSpan = std::chrono::milliseconds(1);
    Sources.InstalledApps = zel::test::SourceDir() + "/tests/unit/terminal_info/fixtures/dpkg-status";
  }
  TParamInfoClass Make() {
    auto d = std::make_unique<TScriptedDisplay>();
    auto v = std::make_unique<TScriptedVolume>();
    Display = d.get();
    Volume = v.get();
    return TParamInfoClass(Sources, std::move(d), std::move(v), Device);
  }

  test::TTempDir Folder;
  TDeviceData Device;
  TParamInfoSources Sources;
  TScriptedDisplay* Display = nullptr;
  TScriptedVolume* Volume = nullptr;
};

TEST(ParamInfoRules, VolumeStepTruncatesScalarTimesFifteen) {
  const std::pair<double, int> cases[] = {{0.999, 14}, {1.0, 15}, {0.0, 0}, {7.0f / 15.0f, 7}, {0.5, 7}, {0.0666, 0}};
  for (auto [scalar, step] : cases) EXPECT_EQ(TParamInfoClass::VolumeStep(scalar), step) << scalar;
}

TEST(ParamInfoRules, ModelDropsTheLastTenCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"ZEL2024ABCD0123456", "ZEL2024A"}, {"0123456789", ""}, {"A0123456789", "A"}, {"", ""}, {"短码0123456789", "短码"}};
  for (auto [sn, model] : cases) EXPECT_EQ(TParamInfoClass::ModelOfSerial(sn), model) << sn;
}

TEST(ParamInfoRules, BrightnessReadsEntryOneOfRedMinus128) {
  const std::pair<int, int> cases[] = {{128, 128}, {0, 0}, {50, 50}, {65535, 65535 - 128}};
  for (auto [level, shown] : cases) EXPECT_EQ(TParamInfoClass::BrightnessOfRamp(test::BrightnessRamp(level)), shown) << level;
  EXPECT_EQ(TParamInfoClass::BrightnessOfRamp(TGammaRamp{}), 0);
}

TEST_F(ParamInfoTest, FillsEveryFieldWithItsFormat) {
  auto c = Make();
  Display->Ramp = test::BrightnessRamp(100);
  Volume->Reading = {TVolumeReading::TStatus::Ok, 0.999, {}};
  TParaminfo p;
  EXPECT_TRUE(c.GetParamInfo(p));
  EXPECT_EQ(p.resolution, "1920x1080");
  EXPECT_EQ(p.screnndpi, "96");
  EXPECT_EQ(p.cameranum, -1);
  EXPECT_EQ(p.camera0sup, "");
  EXPECT_EQ(p.camera0max, "");
  EXPECT_EQ(p.systemmusicvolume, 14);
  EXPECT_FALSE(p.bluetooth);
  EXPECT_TRUE(test::IsTwoDecimals(p.totalMemory)) << p.totalMemory;
  EXPECT_TRUE(test::IsTwoDecimals(p.availablememory)) << p.availablememory;
  EXPECT_TRUE(test::IsGiB(p.totalStorage)) << p.totalStorage;
  EXPECT_TRUE(test::IsGiB(p.availableStorage)) << p.availableStorage;
  EXPECT_EQ(p.curcpufreq, "0%");  // the fixture does not move between the samples
  EXPECT_GE(p.cputher, 40);
  EXPECT_LE(p.cputher, 42);
  EXPECT_EQ(p.systemType, "windows");
  EXPECT_EQ(p.model, "ZEL2024A");
  EXPECT_EQ(p.scaleType, "III");
  EXPECT_EQ(p.scaleRange, "15");
  EXPECT_EQ(p.applyGravity, "9.7940");
  EXPECT_EQ(p.adjustGravity, "9.7950");
  EXPECT_EQ(p.brightness, "100");
  EXPECT_EQ(p.labelVersion, "L1.2");
  EXPECT_EQ(p.labelMileage, "1234");
  EXPECT_EQ(p.labelLevel, "3");
  EXPECT_EQ(p.labelConc, "8");
  EXPECT_EQ(p.labelSpeed, "4");
  EXPECT_EQ(p.posVersion, "P2.0");
}

TEST_F(ParamInfoTest, ObserverReceivesTheMeasurementTexts) {
  auto c = Make();
  Display->Ramp = test::BrightnessRamp(128);
  Volume->Reading = {TVolumeReading::TStatus::Ok, 0.5, {}};
  std::vector<std::string> seen;
  c.SetOnParamCollEvent([&](const std::string& t) { seen.push_back(t); });
  TParaminfo p;
  c.GetParamInfo(p);
  EXPECT_EQ(seen, (std::vector<std::string>{"CPU占用率:0", "音量值：0.57", "亮度值：128"}));
}

TEST_F(ParamInfoTest, NoDisplayGivesEmptyScreenFieldsZeroBrightnessAndLogLines) {
  test::TLogCapture log;
  auto c = Make();
  Display->Fail = true;
  TParaminfo p;
  EXPECT_TRUE(c.GetParamInfo(p));
  EXPECT_EQ(p.resolution, "");
  EXPECT_EQ(p.screnndpi, "");
  EXPECT_EQ(p.brightness, "0");
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetResolution: cannot open display \":77\""));
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetScreenDPI: cannot open display \":77\""));
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetBrightness: cannot open display \":77\""));
}

TEST_F(ParamInfoTest, UnreadableRampGivesZeroWithoutALogLine) {
  test::TLogCapture log;
  auto c = Make();
  EXPECT_EQ(c.GetBrightness(), 0);
  EXPECT_EQ(log.Text().find("GetBrightness"), std::string::npos);
}

TEST_F(ParamInfoTest, VolumeFailuresGiveZeroAndTheirTexts) {
  struct TCase {
    TVolumeReading::TStatus Status;
    bool Throw;
    std::string Observed;  // empty: nothing
    std::string Logged;
  };
  const TCase cases[] = {
      {TVolumeReading::TStatus::NoDevice, false, "TParamInfoClass.GetSysVolume: 获取扬声器句柄失败",
       "TParamInfoClass.GetSysVolume: 获取扬声器句柄失败"},
      {TVolumeReading::TStatus::NoVolume, false, "获取当前音量失败", "TParamInfoClass.GetSysVolume: 获取当前音量失败"},
      {TVolumeReading::TStatus::Ok, true, "", "TParamInfoClass.GetSysVolume: sound server crashed"},
  };
  for (auto& k : cases) {
    test::TLogCapture log;
    auto c = Make();
    Volume->Reading = {k.Status, 0.9, "why"};
    Volume->Throw = k.Throw;
    std::vector<std::string> seen;
    c.SetOnParamCollEvent([&](const std::string& t) { seen.push_back(t); });
    EXPECT_EQ(c.GetSysVolume(), 0);
    EXPECT_EQ(seen, k.Observed.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.Observed});
    EXPECT_TRUE(log.HasMessage(k.Logged)) << k.Logged;
  }
}

TEST_F(ParamInfoTest, ProcessorLoadFromTwoSamples) {
  Sources.ProcessorTimes = Folder.Write("stat-none", "intr 1 2 3\nctxt 5\n").string();
  EXPECT_EQ(Make().GetCPUUseProp(), "-1%");
  test::TLogCapture log;
  Sources.ProcessorTimes = (Folder.Dir() / "missing").string();
  EXPECT_EQ(Make().GetCPUUseProp(), "%");
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetCPUUseProp: cannot read " + Sources.ProcessorTimes));
}

TEST_F(ParamInfoTest, ThermalSensorGivesWholeDegrees) {
  Folder.Write("thermal/thermal_zone0/type", "acpitz\n");
  Folder.Write("thermal/thermal_zone0/temp", "27800\n");
  Folder.Write("thermal/thermal_zone1/type", "x86_pkg_temp\n");
  Folder.Write("thermal/thermal_zone1/temp", "55999\n");
  EXPECT_EQ(Make().GetCpuTher(), 55);
  std::filesystem::remove_all(Folder.Dir() / "thermal/thermal_zone1");
  EXPECT_EQ(Make().GetCpuTher(), 27);
}

TEST_F(ParamInfoTest, NoDriveCReadsGB) {
  Sources.Drives = platform::TDriveMap{};
  Sources.Drives.Set('D', Folder.Str() + "/");
  auto c = Make();
  EXPECT_EQ(c.GetTotalStorage(), "GB");
  EXPECT_EQ(c.GetAvailStorage(), "GB");
}

TEST_F(ParamInfoTest, InstalledApplicationsFromTheDpkgDatabase) {
  auto c = Make();
  TAppInfoArr apps;
  ASSERT_TRUE(c.GetAppInfoArr(apps));
  struct TWant {
    const char* Name;
    const char* Version;
    int64_t Size;
  };
  const TWant want[] = {{"zel-scale-ui", "2.4.1-1", 3072000000LL},
                        {"no-version-tool", "", 65536},
                        {"no-size-tool", "0.9", 0},
                        {"odd-size-tool", "1.1", 0}};
  ASSERT_EQ(apps.size(), std::size(want));
  for (size_t i = 0; i < apps.size(); ++i) {
    EXPECT_EQ(apps[i].AppType, 2);
    EXPECT_EQ(apps[i].AppImage, "");
    EXPECT_EQ(apps[i].AppName, want[i].Name);
    EXPECT_EQ(apps[i].PackageNames, want[i].Name);
    EXPECT_EQ(apps[i].AppVersion, want[i].Version);
    EXPECT_EQ(apps[i].AppSize, want[i].Size);
    EXPECT_EQ(apps[i].DataSize, 0);
    EXPECT_EQ(apps[i].CacheSize, 0);
  }
}

TEST_F(ParamInfoTest, MissingDpkgDatabaseGivesFalseAndALogLine) {
  test::TLogCapture log;
  Sources.InstalledApps = (Folder.Dir() / "no-status").string();
  auto c = Make();
  TAppInfoArr apps;
  EXPECT_FALSE(c.GetAppInfoArr(apps));
  EXPECT_TRUE(apps.empty());
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetAppInfoArr: cannot open " + Sources.InstalledApps));
}

}  // namespace
}  // namespace zel
