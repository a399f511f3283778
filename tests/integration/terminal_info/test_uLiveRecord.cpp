// The whole parameter record on this machine with every peer present: Xvfb, PulseAudio, /proc, statvfs and
// the dpkg database of the machine.
#include <gtest/gtest.h>


#include "TerminalInfoPeers.h"
#include "agent/terminal_info/uParamInfo.h"

namespace zel {
namespace {

TEST(LiveParamInfo, EveryFieldFromTheMachine) {
  test::TXvfb x("1024x768x24", 96);
  ASSERT_FALSE(x.Display().empty()) << x.Log();
  test::TPulseAudio pa;
  ASSERT_TRUE(pa.Ready()) << pa.Log();
  TParamInfoSources s;
  s.Drives.Set('C', "/");
  TDeviceData device;
  device.SN = "ZEL2024ABCD0123456";
  auto display = platform::CreateX11Display(x.Display());
  auto gamma = test::BrightnessRamp(60);
  ASSERT_TRUE(display->SetGammaRamp(gamma));
  TParamInfoClass c(s, std::move(display), platform::CreatePulseSoundVolume(pa.Server()), device);
  TParaminfo p;
  EXPECT_TRUE(c.GetParamInfo(p));
  EXPECT_EQ(p.resolution, "1024x768");
  EXPECT_EQ(p.screnndpi, "96");
  EXPECT_EQ(p.systemmusicvolume, 15);
  EXPECT_TRUE(test::IsTwoDecimals(p.totalMemory)) << p.totalMemory;
  EXPECT_TRUE(test::IsTwoDecimals(p.availablememory)) << p.availablememory;
  EXPECT_LE(std::stod(p.availablememory), std::stod(p.totalMemory));
  EXPECT_TRUE(test::IsGiB(p.totalStorage)) << p.totalStorage;
  EXPECT_TRUE(test::IsGiB(p.availableStorage)) << p.availableStorage;
  ASSERT_TRUE(test::EndsWith(p.curcpufreq, "%") && test::AllDigits(p.curcpufreq.substr(0, p.curcpufreq.size() - 1)))
      << p.curcpufreq;
  EXPECT_LE(std::stoi(p.curcpufreq), 100);
  EXPECT_GE(p.cputher, -40);  // a sensor's whole degrees, or 40 to 42 without one
  EXPECT_LE(p.cputher, 150);
  EXPECT_EQ(p.model, "ZEL2024A");
  EXPECT_EQ(p.brightness, "60");
}

TEST(LiveParamInfo, InstalledPackagesOfThisMachine) {
  TParamInfoSources s;
  TParamInfoClass c(s, platform::CreateX11Display(":0"), platform::CreatePulseSoundVolume("unix:/nonexistent"),
                    DeviceData);
  TAppInfoArr apps;
  ASSERT_TRUE(c.GetAppInfoArr(apps));
  auto dpkg = std::find_if(apps.begin(), apps.end(), [](auto& a) { return a.AppName == "dpkg"; });
  ASSERT_NE(dpkg, apps.end());
  EXPECT_FALSE(dpkg->AppVersion.empty());
  EXPECT_GT(dpkg->AppSize, 0);
  EXPECT_EQ(dpkg->AppSize % 1024, 0);
}

}  // namespace
}  // namespace zel
