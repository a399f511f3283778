// Processor, display and sound figures as the machine gives them: what every Windows answers is checked; what
// a machine may lack (a gamma ramp, a sound device, WMI's processor rows) is printed, and checked when present.
#include <gtest/gtest.h>

#include <iostream>

#include "platform/uCpuStat.h"
#include "platform/uDisplay.h"
#include "platform/uSoundVolume.h"

using namespace zel::platform;

TEST(CpuStat, TimesGrowAndBusyStaysWithinTotal) {
  auto a = ReadCpuTimes();
  ASSERT_TRUE(a.has_value());
  // Work until the system's clock of processor time has moved (its resolution is coarse).
  std::optional<TCpuTimes> b;
  volatile unsigned long spin = 0;
  do {
    for (int i = 0; i < 1000000; ++i) spin = spin + static_cast<unsigned long>(i);
    b = ReadCpuTimes();
    ASSERT_TRUE(b.has_value());
  } while (b->Total == a->Total);
  EXPECT_GT(b->Total, a->Total);
  EXPECT_LE(b->Busy, b->Total);
  EXPECT_GE(b->Busy, a->Busy);
  const int load = CpuLoadPercent(*a, *b);
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  EXPECT_THROW(ReadCpuTimes("C:\\nothing"), std::runtime_error);
}

TEST(CpuStat, WmiLoadIsAPercentOrMinusOne) {
  try {
    auto load = ReadProcessorLoad();
    ASSERT_TRUE(load.has_value()) << "Windows keeps a load figure";
    std::cout << "WMI processor load: " << *load << "\n";
    EXPECT_TRUE(*load == -1.0 || (*load >= 0.0 && *load <= 100.0)) << *load;
  } catch (const std::runtime_error& e) {
    std::cout << "WMI processor load not answered: " << e.what() << "\n";
  }
}

TEST(CpuStat, NoTemperatureSensorIsRead) { EXPECT_FALSE(ReadCpuTemperature().has_value()); }

TEST(Display, SizeAndDpiAndTheGammaRamp) {
  auto display = CreateDisplay();
  const auto size = display->PrimaryScreenSize();
  std::cout << "screen " << size.Width << "x" << size.Height << ", " << display->LogicalDpiX() << " dpi\n";
  EXPECT_GE(size.Width, 0);
  EXPECT_GE(size.Height, 0);
  EXPECT_GT(display->LogicalDpiX(), 0);
  auto ramp = display->GetGammaRamp();
  if (!ramp) {
    std::cout << "the display has no readable gamma ramp\n";
    return;
  }
  ASSERT_EQ(ramp->Red.size(), TGammaRamp::kSize);
  // Brightness 0 as the brightness command writes it: entry i = i * 128; then back to what was there.
  TGammaRamp dark;
  for (size_t i = 0; i < TGammaRamp::kSize; ++i) dark.Red.push_back(static_cast<uint16_t>(i * 128));
  dark.Green = dark.Blue = dark.Red;
  if (!display->SetGammaRamp(dark)) {
    std::cout << "the display refused the gamma ramp\n";
    return;
  }
  auto back = display->GetGammaRamp();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Red[1], 128);
  EXPECT_TRUE(display->SetGammaRamp(*ramp));
}

TEST(SoundVolume, SetAndReadBackWhenThereIsADevice) {
  auto volume = CreateSoundVolume();
  std::string error;
  EXPECT_FALSE(volume->SetMasterVolume(1.5, &error));
  EXPECT_FALSE(error.empty());
  const auto before = volume->GetMasterVolume();
  if (before.Status != TVolumeReading::TStatus::Ok) {
    std::cout << "no master volume: " << before.Error << "\n";
    EXPECT_FALSE(before.Error.empty());
    error.clear();
    EXPECT_FALSE(volume->SetMasterVolume(0.5, &error));
    EXPECT_FALSE(error.empty());
    return;
  }
  std::cout << "master volume " << before.Scalar << "\n";
  for (double v : {7.0 / 15, 1.0, 0.0}) {
    error.clear();
    const bool set = volume->SetMasterVolume(v, &error);
    if (!set && error.find("(-2147467263)") != std::string::npos)
      GTEST_SKIP() << "the system's endpoint volume cannot be set (E_NOTIMPL): " << error;
    ASSERT_TRUE(set) << error;
    const auto r = volume->GetMasterVolume();
    ASSERT_EQ(r.Status, TVolumeReading::TStatus::Ok) << r.Error;
    EXPECT_NEAR(r.Scalar, v, 0.01);
  }
  volume->SetMasterVolume(before.Scalar);
}
