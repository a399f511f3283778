// Screen and sound measurements against real peers: Xvfb (size, DPI, gamma ramp set and read back) and a
// PulseAudio daemon with a null sink (volume read, set and read back), and their absence.
#include <gtest/gtest.h>

#include "TerminalInfoPeers.h"
#include "agent/terminal_info/uParamInfo.h"
#include "platform/uDisplay.h"
#include "platform/uSoundVolume.h"

namespace zel {
namespace {

using platform::TGammaRamp;
using platform::TVolumeReading;

TParamInfoClass Collector(const std::string& display, const std::string& pulseServer) {
  TParamInfoSources s;
  s.Drives.Set('C', "/");
  return TParamInfoClass(s, platform::CreateX11Display(display), platform::CreatePulseSoundVolume(pulseServer),
                         DeviceData);
}

// A display number nobody serves.
std::string AbsentDisplay() {
  for (int n = 4000;; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
}

TEST(XvfbDisplay, ScreenSizeAndDpi) {
  test::TXvfb x("1280x1024x24", 120);
  ASSERT_FALSE(x.Display().empty()) << x.Log();
  auto d = platform::CreateX11Display(x.Display());
  auto size = d->PrimaryScreenSize();
  EXPECT_EQ(size.Width, 1280);
  EXPECT_EQ(size.Height, 1024);
  EXPECT_EQ(d->LogicalDpiX(), 120);

  auto c = Collector(x.Display(), "unix:/nonexistent/native");
  EXPECT_EQ(c.GetResolution(), "1280x1024");
  EXPECT_EQ(c.GetScreenDPI(), "120");
}

TEST(XvfbDisplay, DesktopFontDpiIsTheLogicalDpi) {
  test::TXvfb x("1024x768x24", 96);
  ASSERT_FALSE(x.Display().empty()) << x.Log();
  test::TTempDir f;
  auto res = f.Write("resources", "Xft.dpi: 144\n");
  ASSERT_EQ(x.Run("xrdb -nocpp -merge " + test::Quote(res.string())), 0);
  EXPECT_EQ(platform::CreateX11Display(x.Display())->LogicalDpiX(), 144);
}

TEST(XvfbDisplay, GammaRampSetAndReadBackGivesTheBrightness) {
  test::TXvfb x;
  ASSERT_FALSE(x.Display().empty()) << x.Log();
  auto d = platform::CreateX11Display(x.Display());
  auto c = Collector(x.Display(), "unix:/nonexistent/native");
  for (int level : {0, 50, 128, 200, 65535}) {
    auto ramp = test::BrightnessRamp(level);
    ASSERT_TRUE(d->SetGammaRamp(ramp)) << level;
    auto back = d->GetGammaRamp();
    ASSERT_TRUE(back) << level;
    EXPECT_EQ(back->Red, ramp.Red) << level;
    EXPECT_EQ(back->Green, ramp.Green) << level;
    EXPECT_EQ(back->Blue, ramp.Blue) << level;
    EXPECT_EQ(c.GetBrightness(), std::min(level + 128, 65535) - 128) << level;
  }
  EXPECT_THROW(d->SetGammaRamp(TGammaRamp{}), std::runtime_error);
}

TEST(XvfbDisplay, NoDisplayGivesTheFailureValuesAndLines) {
  test::TLogCapture log;
  std::string absent = AbsentDisplay();
  auto c = Collector(absent, "unix:/nonexistent/native");
  TParaminfo p;
  EXPECT_TRUE(c.GetParamInfo(p));
  EXPECT_EQ(p.resolution, "");
  EXPECT_EQ(p.screnndpi, "");
  EXPECT_EQ(p.brightness, "0");
  std::string reason = "cannot open display \"" + absent + "\"";
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetResolution: " + reason));
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetScreenDPI: " + reason));
  EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetBrightness: " + reason));
  EXPECT_THROW(platform::CreateX11Display(absent)->SetGammaRamp(test::BrightnessRamp(0)), std::runtime_error);
}

TEST(PulseVolume, ReadSetAndReadBack) {
  test::TPulseAudio pa;
  ASSERT_TRUE(pa.Ready()) << pa.Log();
  auto v = platform::CreatePulseSoundVolume(pa.Server());
  auto r = v->GetMasterVolume();
  ASSERT_EQ(r.Status, TVolumeReading::TStatus::Ok) << r.Error;
  EXPECT_DOUBLE_EQ(r.Scalar, 1.0);  // a new null sink is at 100 %

  TParamInfoSources s;
  TParamInfoClass c(s, platform::CreateX11Display(AbsentDisplay()), platform::CreatePulseSoundVolume(pa.Server()),
                    DeviceData);
  EXPECT_EQ(c.GetSysVolume(), 15);
  // Every step of the volume command reads back as itself; 0.999 reads as 14.
  for (int step = 0; step <= 15; ++step) {
    std::string why;
    ASSERT_TRUE(v->SetMasterVolume(static_cast<float>(step) / 15.0f, &why)) << step << " " << why;
    EXPECT_EQ(c.GetSysVolume(), step) << step;
  }
  ASSERT_TRUE(v->SetMasterVolume(0.999));
  EXPECT_EQ(c.GetSysVolume(), 14);
  ASSERT_TRUE(v->SetMasterVolume(1.0));
  EXPECT_EQ(c.GetSysVolume(), 15);
  // Above 1.0 is refused and changes nothing.
  std::string why;
  EXPECT_FALSE(v->SetMasterVolume(16.0 / 15.0, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(c.GetSysVolume(), 15);
}

TEST(PulseVolume, ObserverSeesScalarAndStep) {
  test::TPulseAudio pa;
  ASSERT_TRUE(pa.Ready()) << pa.Log();
  ASSERT_TRUE(platform::CreatePulseSoundVolume(pa.Server())->SetMasterVolume(0.5));
  TParamInfoSources s;
  TParamInfoClass c(s, platform::CreateX11Display(AbsentDisplay()), platform::CreatePulseSoundVolume(pa.Server()),
                    DeviceData);
  std::vector<std::string> seen;
  c.SetOnParamCollEvent([&](const std::string& t) { seen.push_back(t); });
  EXPECT_EQ(c.GetSysVolume(), 7);
  EXPECT_EQ(seen, std::vector<std::string>{"音量值：0.57"});
}

TEST(PulseVolume, NoServerOrNoOutputGivesZeroAndTheSpeakerLine) {
  test::TPulseAudio noSink(false);
  ASSERT_TRUE(noSink.Ready()) << noSink.Log();
  test::TTempDir nowhere;
  for (const std::string& server : {"unix:" + (nowhere.Dir() / "native").string(), noSink.Server()}) {
    test::TLogCapture log;
    auto r = platform::CreatePulseSoundVolume(server)->GetMasterVolume();
    EXPECT_EQ(r.Status, TVolumeReading::TStatus::NoDevice) << server;
    EXPECT_FALSE(r.Error.empty());
    EXPECT_FALSE(platform::CreatePulseSoundVolume(server)->SetMasterVolume(0.5));
    TParamInfoSources s;
    TParamInfoClass c(s, platform::CreateX11Display(AbsentDisplay()), platform::CreatePulseSoundVolume(server),
                      DeviceData);
    EXPECT_EQ(c.GetSysVolume(), 0);
    EXPECT_TRUE(log.HasMessage("TParamInfoClass.GetSysVolume: 获取扬声器句柄失败")) << server;
  }
}

}  // namespace
}  // namespace zel
