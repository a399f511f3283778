// The scale driver through the substitute ScalesSDK to the weighing-module simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "devices/uScaleCs.h"
#include "platform/uChildProcess.h"
#include "tests/support/uWaitUntil.h"
#include "tools/simulators/scale/uScaleSimulator.h"
#include "tests/support/uBuildPaths.h"

namespace zel {
namespace {

// The simulator paces frames every 100 ms.
using test::WaitUntil;

uint32_t gNow = 0;
uint32_t ManualTick() { return gNow; }

class ScaleThroughSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Start());
    Ports.Set("COM2", Sim.PortPath());
  }
  void TearDown() override {
    SetCurrentScale(nullptr);
    SetScaleTickSource(nullptr);
  }
  std::unique_ptr<TZELCS1> Driver() { return std::make_unique<TZELCS1>(Ports, zel::test::BuiltFile("SCALES_SDK_DIR")); }

  sim::TScaleSimulator Sim;
  platform::TPortMap Ports;
};

TEST_F(ScaleThroughSdk, ReadsIdentityAndCalibration) {
  auto d = Driver();
  ASSERT_TRUE(d->Open(true));
  sim::TScaleModuleState s = Sim.State();
  EXPECT_EQ(d->getSNName(), s.SerialNo);
  EXPECT_EQ(d->getVersion(0), s.Version1);
  EXPECT_EQ(d->getVersion(1), s.Version2);
  EXPECT_EQ(d->ReadFullValue(), "15");
  EXPECT_EQ(d->ReadFullType(), "10kg");
  EXPECT_EQ(d->ReadWinCloudFullType(), "5");
  EXPECT_EQ(d->ReadAdjustGravity(), "9794000");
  EXPECT_EQ(d->ReadApplyGravity(), "9793600");
  EXPECT_EQ(d->ReadWindLevel(), "读取抗风等级: 2");
  EXPECT_EQ(d->ScaleRang(), 15000);
  EXPECT_EQ(d->ReadState(),
            "读取状态:  \r\n    铅封:    保护状态\r\n    满重值:  15\r\n    满重级别:10kg\r\n    精度:    2量程高精度\r\n"
            "    温度补偿:1");
  d->Close();
  EXPECT_TRUE(WaitUntil([&] { return !Sim.AutoMode(); }));
  EXPECT_EQ(d->getSNName(), "");  // isOpen stays true, but the closed library refuses
}

TEST_F(ScaleThroughSdk, WeightFramesFeedTheLiveRecord) {
  auto d = Driver();
  SetCurrentScale(d.get());
  Sim.SetLoad(1234, true);
  ASSERT_TRUE(d->Open(true));
  TScaleWeightInfo i;
  EXPECT_TRUE(WaitUntil([&] { return d->geTScaleWeightInfo(i, true) && i.NetWForG == 1234; }));
  EXPECT_EQ(i.GrossWeight, "1.234");
  EXPECT_TRUE(i.StableFlag);

  EXPECT_EQ(d->Tare(0, false), 1);
  Sim.SetFrames(sim::TFrameKind::Text);
  EXPECT_TRUE(WaitUntil([&] { return d->geTScaleWeightInfo(i, true) && i.TareMode == TTareModeMume::Normal; }));
  EXPECT_EQ(i.NetWForG, 0);
  EXPECT_EQ(i.TareWeight, "1.234");
  EXPECT_TRUE(i.ZeroFlag);
  EXPECT_EQ(d->ExitTare(), 1);
  d->FUnitOfG = true;
  EXPECT_TRUE(WaitUntil([&] { return d->geTScaleWeightInfo(i, true) && i.NetWeight == "1234"; }));
  EXPECT_EQ(i.UnitName, "g");
}

TEST_F(ScaleThroughSdk, FramesThatStopMakeTheRecordStale) {
  auto d = Driver();
  SetCurrentScale(d.get());
  ASSERT_TRUE(d->Open(true));
  TScaleWeightInfo i;
  ASSERT_TRUE(WaitUntil([&] { return d->geTScaleWeightInfo(i, true); }));

  Sim.SetStreaming(false);
  // A round trip on the same line: frames sent before its answer have all been handled when it returns.
  d->ReadApplyGravity();
  gNow = LastFrameTick.load() + 3001;
  SetScaleTickSource(&ManualTick);
  EXPECT_FALSE(d->geTScaleWeightInfo(i, true));
  EXPECT_TRUE(i.FlowFlag);
  EXPECT_FALSE(i.StableFlag);

  Sim.SetStreaming(true);
  EXPECT_TRUE(WaitUntil([&] { return d->geTScaleWeightInfo(i, true); }));
  EXPECT_FALSE(i.FlowFlag);
}

TEST_F(ScaleThroughSdk, GravityWritesLeaveTheModuleProtected) {
  auto d = Driver();
  ASSERT_TRUE(d->Open(true));
  EXPECT_EQ(d->SetAdjust("9.7949", "9.7936"), 1);
  EXPECT_EQ(Sim.State().AdjustGravity, 9794900);
  EXPECT_EQ(Sim.State().ApplyGravity, 9793600);
  EXPECT_FALSE(Sim.Unprotected());
  EXPECT_EQ(d->ReadGravity(), "读取重力加速度值:  \r\n    校准地: 9794900\r\n    使用地: 9793600");

  EXPECT_EQ(d->SetAdjust("9.9", "9.79"), 2);
  EXPECT_EQ(d->SetAdjust("9.79", "9.7"), 3);
  Sim.SetFail("400A0000", true);
  EXPECT_EQ(d->SetAdjust("9.79", "9.79"), 0);
  EXPECT_FALSE(Sim.Unprotected());
  EXPECT_EQ(Sim.State().AdjustGravity, 9794900);
  EXPECT_EQ(Sim.RequestCount("60000000"), 4);
  EXPECT_EQ(Sim.RequestCount("60010000"), 4);
}

TEST_F(ScaleThroughSdk, RefusedAndMalformedAnswers) {
  auto d = Driver();
  ASSERT_TRUE(d->Open(true));
  Sim.SetFail("500C0000", true);
  EXPECT_EQ(d->getSNName(), "");
  Sim.SetGravityText("9.794 9.7936");
  EXPECT_EQ(d->ReadAdjustGravity(), "");
  EXPECT_EQ(d->ReadGravity(), "读取重力加速度值: Fail!");
  Sim.SetGravityText(std::nullopt);
  EXPECT_EQ(d->ReadAdjustGravity(), "9794000");
}

TEST_F(ScaleThroughSdk, OpenFailsWithoutAModule) {
  {
    Sim.SetFail("AUTO", true);
    auto d = Driver();
    EXPECT_FALSE(d->Open(true));
    EXPECT_FALSE(d->isOpen());
  }
  platform::TPortMap nowhere;
  nowhere.Set("COM2", "/nonexistent/tty");
  TZELCS1 d(nowhere, zel::test::BuiltFile("SCALES_SDK_DIR"));
  EXPECT_FALSE(d.Open(true));
}

TEST(ScaleSimulatorProgram, PrintsItsPortAndTakesControlWords) {
  platform::TChildProcess sim;
  platform::TChildProcess::TOptions o;
  o.Input = o.Output = platform::TChildProcess::TStdio::Pipe;
  ASSERT_TRUE(sim.Start(zel::test::BuiltFile("SCALE_SIMULATOR"), {"--serial", "SIM-42", "--frames", "text", "--load", "1500"}, o));
  auto path = sim.ReadLine(std::chrono::seconds(60));
  ASSERT_TRUE(path.has_value());
  platform::TPortMap ports;
  ports.Set("COM2", *path);
  TZELCS1 d(ports, zel::test::BuiltFile("SCALES_SDK_DIR"));
  d.FUnitOfG = true;  // only text frames are reported in grams
  SetCurrentScale(&d);
  ASSERT_TRUE(d.Open(true));
  EXPECT_EQ(d.getSNName(), "SIM-42");
  TScaleWeightInfo i;
  EXPECT_TRUE(WaitUntil([&] { return d.geTScaleWeightInfo(i, true) && i.NetWeight == "1500"; }));
  EXPECT_EQ(i.UnitName, "g");

  ASSERT_TRUE(sim.WriteInput("fail 500C0000\n"));
  EXPECT_EQ(sim.ReadLine(std::chrono::seconds(60)), "ok");
  EXPECT_EQ(d.getSNName(), "");
  ASSERT_TRUE(sim.WriteInput("gravity-text 9.79\n"));
  EXPECT_EQ(sim.ReadLine(std::chrono::seconds(60)), "ok");
  EXPECT_EQ(d.ReadApplyGravity(), "");
  ASSERT_TRUE(sim.WriteInput("weigh 3\n"));
  EXPECT_EQ(sim.ReadLine(std::chrono::seconds(60)), "unknown");
  SetCurrentScale(nullptr);
  d.Close();
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace zel
