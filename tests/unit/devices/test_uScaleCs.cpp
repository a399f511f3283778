// The scale driver against a scripted module: frame decoding, staleness, queries and their texts, gravity
// writes in unprotected mode, and the binding rules of the scale library.
#include "devices/uScaleCs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "devices/uZelScaleDefineCmd.h"
#include "tests/unit/devices/uFakeScalesApi.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"
#include "tests/support/uBuildPaths.h"

namespace zel {
namespace {

using test::TFakeModule;

uint32_t gNow = 100000;
uint32_t FakeTick() { return gNow; }

class ScaleDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TFakeModule::Get().Reset();
    gNow = 100000;
    SetScaleTickSource(&FakeTick);
  }
  void TearDown() override {
    SetCurrentScale(nullptr);
    SetScaleTickSource(nullptr);
  }
  TFakeModule& M() { return TFakeModule::Get(); }
  // A driver opened on the scripted module.
  std::unique_ptr<TZELCS1> Opened() {
    auto d = std::make_unique<TZELCS1>(TFakeModule::Api());
    EXPECT_TRUE(d->Open(true));
    M().Calls.clear();
    M().SentInputs.clear();
    return d;
  }
};

TScaleWeightInfo Info(TZELCS1& d) {
  TScaleWeightInfo i;
  d.geTScaleWeightInfo(i, false);
  return i;
}

struct TFrameCase {
  const char* Name;
  const char* Text;
  int32_t W;
  int32_t AppTare;
  bool UnitOfG;
  int32_t Net;
  const char* NetText;
  const char* TareText;
  const char* GrossText;
  const char* Unit;
  bool Stable;
  bool Zero;
  bool Flow;
  TTareModeMume Mode;
};

TEST_F(ScaleDriverTest, DecodesFrames) {
  const TTareModeMume N = TTareModeMume::None, T = TTareModeMume::Normal, P = TTareModeMume::Prefabricate;
  const TFrameCase cases[] = {
      {"weight frame", "A,S", 1234, 200, false, 1034, "1.034", "0.200", "1.234", "kg", true, false, false, N},
      {"weight frame moving", "A,U", 500, 0, false, 500, "0.500", "0.000", "0.500", "kg", false, false, false, N},
      {"weight frame at zero", "A,S", 0, 0, false, 0, "0.000", "0.000", "0.000", "kg", true, true, false, N},
      {"weight frame below tare", "A,S", 100, 300, false, -200, "-0.200", "0.300", "0.100", "kg", true, false, false, N},
      {"text frame", "T,S,,kg,1.250,0.100,1.350", 1350, 0, false, 1250, "1.250", "0.100", "1.350", "kg", true, false,
       false, T},
      {"text frame in grams", "T,S,,kg,1.250,0.100,1.350", 1350, 0, true, 1250, "1250", "100", "1350", "g", true,
       false, false, T},
      {"prefabricated tare at zero", "P,U,Z,kg,0.000,0.200,0.200", 200, 0, false, 0, "0.000", "0.200", "0.200", "kg",
       false, true, false, P},
      {"overload", "N,F,,kg,16.000,0.000,16.000", 16000, 0, false, 16000, "16.000", "0.000", "16.000", "kg", false,
       false, true, N},
      {"net weight read as zero", "N,S,,kg,0,0,0", 0, 0, false, 0, "0", "0", "0", "kg", true, true, false, N},
      {"decimal exactly", "N,S,,kg,4.35,0,4.35", 4350, 0, true, 4350, "4350", "0", "4350", "g", true, false, false, N},
      {"more fields than seven", "T,S,,lb,2.5,0.5,3.0,extra", 0, 0, false, 2500, "2.5", "0.5", "3.0", "lb", true,
       false, false, T},
      {"weight frame with more fields", "A,S,x,y,z,u,v", 42, 0, false, 42, "0.042", "0.000", "0.042", "kg", true, false,
       false, N},
  };
  for (const TFrameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZELCS1 d(TFakeModule::Api());
    d.FAPPTare = c.AppTare;
    d.FUnitOfG = c.UnitOfG;
    d.HandleFrame(c.Text, c.W);
    TScaleWeightInfo i = Info(d);
    EXPECT_EQ(i.NetWForG, c.Net);
    EXPECT_EQ(i.NetWeight, c.NetText);
    EXPECT_EQ(i.TareWeight, c.TareText);
    EXPECT_EQ(i.GrossWeight, c.GrossText);
    EXPECT_EQ(i.UnitName, c.Unit);
    EXPECT_EQ(i.StableFlag, c.Stable);
    EXPECT_EQ(i.ZeroFlag, c.Zero);
    EXPECT_EQ(i.FlowFlag, c.Flow);
    EXPECT_EQ(i.TareMode, c.Mode);
    if (c.Stable) {
      EXPECT_EQ(i.LastStabledW, c.Net);
    }
  }
}

TEST_F(ScaleDriverTest, FramesThatChangeNothingStillCountAsFrames) {
  for (const char* text : {"T,S,,kg,1.250,0.100", "A", "", "X,Y,Z"}) {
    SCOPED_TRACE(text);
    TZELCS1 d(TFakeModule::Api());
    LastFrameTick = 0;
    d.HandleFrame(text, 777);
    EXPECT_EQ(LastFrameTick.load(), gNow);
    TScaleWeightInfo i = Info(d);
    EXPECT_EQ(i.NetWForG, 0);
    EXPECT_EQ(i.NetWeight, "0.000");
    EXPECT_EQ(i.GrossWeight, "0.000");
    EXPECT_EQ(i.UnitName, "kg");
    EXPECT_TRUE(i.EmptyWeight);
    EXPECT_TRUE(i.AIUnStabledFlag);
    EXPECT_FALSE(i.UnStabledFlag);
  }
}

TEST_F(ScaleDriverTest, AFieldThatIsNotANumberEndsTheFrameKeepingWhatWasSet) {
  TZELCS1 d(TFakeModule::Api());
  d.HandleFrame("T,F,Z,kg,heavy,0.1,0.2", 10);
  TScaleWeightInfo i = Info(d);
  EXPECT_EQ(i.TareMode, TTareModeMume::Normal);  // set before the bad field
  EXPECT_TRUE(i.FlowFlag);
  EXPECT_TRUE(i.ZeroFlag);
  EXPECT_EQ(i.NetWForG, 0);  // from the bad field on, nothing changed
  EXPECT_EQ(i.NetWeight, "0.000");

  d.FUnitOfG = true;
  d.HandleFrame("N,S,,kg,1.5,light,2", 10);
  i = Info(d);
  EXPECT_EQ(i.NetWForG, 1500);
  EXPECT_EQ(i.UnitName, "g");
  EXPECT_EQ(i.NetWeight, "1500");  // converted before the bad tare field
  EXPECT_EQ(i.TareWeight, "light");
  EXPECT_EQ(i.GrossWeight, "2");
}

TEST_F(ScaleDriverTest, LatchedFlagsFollowMovementAndEmptyPlatform) {
  TZELCS1 d(TFakeModule::Api());
  TZELCS1::setUnStabledFlag(false);  // no current driver: nothing happens
  SetCurrentScale(&d);
  TZELCS1::setUnStabledFlag(false);
  TScaleWeightInfo i = Info(d);
  EXPECT_FALSE(i.UnStabledFlag);
  EXPECT_FALSE(i.EmptyWeight);

  d.HandleFrame("A,S", 1000);  // stable at 1000 g
  d.HandleFrame("A,U", 1015);  // moved 15 g: within the band
  EXPECT_FALSE(Info(d).UnStabledFlag);
  d.HandleFrame("A,U", 1021);  // moved 21 g
  EXPECT_TRUE(Info(d).UnStabledFlag);

  TZELCS1::setUnStabledFlag(false);
  d.HandleFrame("A,S", 10);  // a stable platform at 10 g or less counts as emptied
  EXPECT_TRUE(Info(d).UnStabledFlag);
  EXPECT_FALSE(Info(d).EmptyWeight);  // weight frames do not touch it

  TZELCS1::setUnStabledFlag(false);
  d.HandleFrame("N,S,,kg,0.009,0,0.009", 9);  // text frame under 10 g
  i = Info(d);
  EXPECT_TRUE(i.UnStabledFlag);
  EXPECT_TRUE(i.EmptyWeight);
  EXPECT_TRUE(i.AIUnStabledFlag);
}

TEST_F(ScaleDriverTest, StalenessAtExactly3000Ms) {
  TZELCS1 d(TFakeModule::Api());
  d.HandleFrame("A,S", 0);  // stable at zero, tick 100000
  struct {
    uint32_t After;
    bool UpResult;
    bool Stale;
  } rows[] = {{0, true, false}, {2999, true, false}, {3000, false, false}, {3001, false, true}, {60000, false, true}};
  for (auto& r : rows) {
    SCOPED_TRACE(r.After);
    gNow = 100000 + r.After;
    TScaleWeightInfo i;
    EXPECT_EQ(d.geTScaleWeightInfo(i, true), r.UpResult);
    EXPECT_EQ(i.FlowFlag, r.Stale);
    EXPECT_EQ(i.StableFlag, !r.Stale);
    EXPECT_EQ(i.ZeroFlag, !r.Stale);
    EXPECT_TRUE(d.geTScaleWeightInfo(i, false));
  }
  // The stored record keeps its flags; only copies are marked.
  gNow = 100000;
  EXPECT_FALSE(Info(d).FlowFlag);
}

TEST_F(ScaleDriverTest, StalenessSurvivesTickWrapAround) {
  TZELCS1 d(TFakeModule::Api());
  gNow = 0xFFFFFF00u;
  d.HandleFrame("A,S", 0);
  gNow = 0x00000100u;  // 512 ms later, across the wrap
  TScaleWeightInfo i;
  EXPECT_TRUE(d.geTScaleWeightInfo(i, true));
}

TEST_F(ScaleDriverTest, AutoTareIsCopiedIntoHandedOutRecords) {
  TZELCS1 d(TFakeModule::Api());
  d.SetAutoTare(true);
  EXPECT_TRUE(Info(d).AutoTare);
}

TEST_F(ScaleDriverTest, CallbackFeedsOnlyTheCurrentDriver) {
  TZELCS1 d(TFakeModule::Api());
  ASSERT_NE(M().Callback, nullptr);
  M().Callback("A,S", 2500);  // no current driver: ignored
  EXPECT_EQ(Info(d).NetWForG, 0);
  SetCurrentScale(&d);
  M().Callback("A,S", 2500);
  EXPECT_EQ(Info(d).NetWForG, 2500);
  EXPECT_EQ(CurrentScale(), &d);
}

TEST_F(ScaleDriverTest, OpenRunsTheModuleSequence) {
  M().Answers[ZEL_CMD_GetState] = {1, TFakeModule::Ints({0, 0, 15, 5, 4, 1})};
  platform::TPortMap ports;
  ports.Set("COM2", "/dev/pts/77");
  TZELCS1 d(TFakeModule::Api(), ports);
  M().Calls.clear();
  EXPECT_TRUE(d.Open(true));
  EXPECT_TRUE(d.isOpen());
  EXPECT_EQ(d.ScaleRang(), 15000);
  EXPECT_EQ(M().Calls, (std::vector<std::string>{"Close", "Open /dev/pts/77", "Auto", "Send 50020000"}));
}

TEST_F(ScaleDriverTest, OpenFailures) {
  {
    M().OpenResult = 0;
    TZELCS1 d(TFakeModule::Api());
    EXPECT_FALSE(d.Open(true));
    EXPECT_FALSE(d.isOpen());
  }
  {
    M().Reset();
    M().AutoResult = 0;
    TZELCS1 d(TFakeModule::Api());
    M().Calls.clear();
    EXPECT_FALSE(d.Open("COM3", 9600));
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(M().Calls, (std::vector<std::string>{"Close", "Open /dev/ttyS2", "Auto", "Close"}));
  }
  {
    M().Reset();  // the state query fails three times: open anyway, range unknown
    TZELCS1 d(TFakeModule::Api());
    EXPECT_TRUE(d.Open(true));
    EXPECT_EQ(M().Count("Send 50020000"), 3);
    EXPECT_EQ(d.ScaleRang(), 0);
  }
}

TEST_F(ScaleDriverTest, QueryTexts) {
  M().Answers[ZEL_CMD_GetState] = {1, TFakeModule::Ints({1, 0, 30, 4, 8, 2})};
  M().Answers[ZEL_CMD_GetGravity] = {1, TFakeModule::Ints({9794000, 9793600})};
  M().Answers[ZEL_CMD_GetWindLevel] = {1, TFakeModule::Ints({3})};
  M().Answers[ZEL_CMD_GetSN] = {1, std::string("ZL0001\0garbage", 14)};
  auto d = Opened();
  EXPECT_EQ(d->getSNName(), "ZL0001");
  EXPECT_EQ(d->ReadFullValue(), "30");
  EXPECT_EQ(d->ReadFullType(), "1kg");
  EXPECT_EQ(d->ReadWinCloudFullType(), "4");
  EXPECT_EQ(d->ReadAdjustGravity(), "9794000");
  EXPECT_EQ(d->ReadApplyGravity(), "9793600");
  EXPECT_EQ(d->ReadGravity(), "读取重力加速度值:  \r\n    校准地: 9794000\r\n    使用地: 9793600");
  EXPECT_EQ(d->ReadWindLevel(), "读取抗风等级: 3");
  EXPECT_EQ(d->ReadState(),
            "读取状态:  \r\n    铅封:    已破坏\r\n    满重值:  30\r\n    满重级别:1kg\r\n    精度:    1量程高精度\r\n"
            "    温度补偿:2");
  M().Answers[ZEL_CMD_GetState] = {1, TFakeModule::Ints({0, 0, 6, 9, 10, 0})};
  EXPECT_EQ(d->ReadState(),
            "读取状态:  \r\n    铅封:    保护状态\r\n    满重值:  6\r\n    满重级别:\r\n    精度:    \r\n    温度补偿:0");
  EXPECT_EQ(d->ReadFullType(), "");
  EXPECT_EQ(d->ReadWinCloudFullType(), "");
}

TEST_F(ScaleDriverTest, FullLevelTables) {
  const char* names[] = {"g", "10g", "100g", "1kg", "10kg", "100kg", "1t", "10t"};
  auto d = Opened();
  for (int index = 1; index <= 8; ++index) {
    M().Answers[ZEL_CMD_GetState] = {1, TFakeModule::Ints({0, 0, 15, index, 0, 0})};
    EXPECT_EQ(d->ReadFullType(), names[index - 1]);
    EXPECT_EQ(d->ReadWinCloudFullType(), std::to_string(index));
  }
}

TEST_F(ScaleDriverTest, RefusedQueriesGiveTheirFailureValues) {
  auto d = Opened();  // no answers scripted: every command is refused
  EXPECT_EQ(d->getSNName(), "");
  EXPECT_EQ(d->getVersion(0), "");
  EXPECT_EQ(d->ReadFullValue(), "");
  EXPECT_EQ(d->ReadFullType(), "");
  EXPECT_EQ(d->ReadWinCloudFullType(), "");
  EXPECT_EQ(d->ReadAdjustGravity(), "");
  EXPECT_EQ(d->ReadApplyGravity(), "");
  EXPECT_EQ(d->ReadGravity(), "读取重力加速度值: Fail!");
  EXPECT_EQ(d->ReadState(), "读取状态: Fail!");
  EXPECT_EQ(d->ReadWindLevel(), "读取抗风等级Fail!");
  EXPECT_FALSE(d->EnterUnprotect());
  EXPECT_FALSE(d->ExitUnprotect());
}

TEST_F(ScaleDriverTest, ClosedDriverDoesNotTouchTheModule) {
  M().Answers[ZEL_CMD_GetSN] = {1, "ZL0001"};
  TZELCS1 d(TFakeModule::Api());
  M().Calls.clear();
  EXPECT_EQ(d.getSNName(), "");
  EXPECT_EQ(d.ReadState(), "读取状态: Fail!");
  EXPECT_EQ(d.Zero(), 0);
  EXPECT_EQ(d.Tare(0, false), 0);
  EXPECT_EQ(d.ExitTare(), 0);
  EXPECT_EQ(d.SetAdjust("9.7949", "9.7936"), 0);
  EXPECT_TRUE(M().Calls.empty());
}

TEST_F(ScaleDriverTest, VersionIsQueriedOnceAndCached) {
  M().Answers[ZEL_CMD_GetVersion1] = {1, "AD V1.2"};
  M().Answers[ZEL_CMD_GetVersion2] = {1, "FW V2.0"};
  auto d = Opened();
  EXPECT_EQ(d->getVersion(0), "AD V1.2");
  EXPECT_EQ(d->getVersion(0), "AD V1.2");
  EXPECT_EQ(d->getVersion(7), "FW V2.0");
  EXPECT_EQ(d->getVersion(1), "FW V2.0");
  EXPECT_EQ(M().Count("Send 50030000"), 1);
  EXPECT_EQ(M().Count("Send 50040000"), 1);
}

TEST_F(ScaleDriverTest, SetAdjustRangesAndUnprotectedModeLeftInEveryCase) {
  struct {
    const char* Jz;
    const char* Sy;
    bool ModuleAccepts;
    int Result;
    const char* Sent;  // hex of the gravity write, "" when none
  } rows[] = {
      {"9.7949", "9.7936", true, 1, "0095755400957040"},
      {"9.75", "9.8327", true, 1, "0094C5F0009608FC"},     // both bounds are inside
      {"9.7499999", "9.79", true, 2, ""},                  // just under the lower bound
      {"9.9", "9.79", true, 2, ""},
      {"9.79", "9.7", true, 3, ""},
      {"9.79", "9.8327009", true, 1, "00956230009608FC"},   // truncated to the upper bound
      {"9.79", "9.832701", true, 3, ""},
      {"-9.79", "9.79", true, 2, ""},
      {"9.7949", "9.7936", false, 0, "0095755400957040"},  // the module refuses the write
      {"nine", "9.79", true, 0, ""},                       // conversion error: logged, nothing sent
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.Jz) + " " + r.Sy);
    M().Answers.clear();
    M().Answers[ZEL_CMD_EnterUnprotect] = {1, ""};
    M().Answers[ZEL_CMD_ExitUnprotect] = {1, ""};
    if (r.ModuleAccepts) M().Answers[ZEL_CMD_SetGravity] = {1, ""};
    auto d = Opened();
    test::TTempDir logDir;
    test::TLogCapture log(logDir.Path());
    EXPECT_EQ(d->SetAdjust(r.Jz, r.Sy), r.Result);
    std::vector<std::string> expected = {"Send 60000000"};
    if (*r.Sent) expected.push_back("Send 400A0000");
    expected.push_back("Send 60010000");
    EXPECT_EQ(M().Calls, expected);
    if (*r.Sent) {
      EXPECT_EQ(M().SentInputs[1], r.Sent);
    }
    if (std::string(r.Jz) == "nine") {
      auto m = log.Messages();
      EXPECT_NE(std::find(m.begin(), m.end(), "TZELCS1.ZEL_SetAdjust: 'nine' is not a valid floating point value"),
                m.end());
    }
  }
}

TEST_F(ScaleDriverTest, ZeroAsksForAutomaticModeAgainWhenFramesStopped) {
  auto d = Opened();
  d->HandleFrame("A,S", 5);
  gNow += 3000;
  EXPECT_EQ(d->Zero(), 1);
  EXPECT_EQ(M().Calls, (std::vector<std::string>{"Zero"}));
  gNow += 1;
  M().ZeroResult = 7;  // passed back unchanged
  EXPECT_EQ(d->Zero(), 7);
  EXPECT_EQ(M().Calls, (std::vector<std::string>{"Zero", "Auto", "Zero"}));
  EXPECT_EQ(LastFrameTick.load(), gNow);
}

TEST_F(ScaleDriverTest, DestroyLeavesTareClosesAndUnbinds) {
  {
    auto d = Opened();
    SetCurrentScale(d.get());
  }
  EXPECT_EQ(M().Calls, (std::vector<std::string>{"ExitTare", "Close", "Close"}));
  EXPECT_EQ(CurrentScale(), nullptr);
}

TEST(ScalesLibBinding, MissingFileLeavesEverythingUnboundAndOperationsRefused) {
  test::TTempDir empty;
  TScalesLib lib;
  EXPECT_EQ(lib.Bind(empty.Path()), 0);
  EXPECT_EQ(lib.Api().ZEL_Open, nullptr);
  TZELCS1 d(platform::TPortMap(), empty.Path());
  EXPECT_FALSE(d.Open(true));
  EXPECT_FALSE(d.isOpen());
  EXPECT_EQ(d.getSNName(), "");
  EXPECT_EQ(d.Zero(), 0);
  d.Close();
}

TEST(ScalesLibBinding, LookupStopsAtTheFirstMissingName) {
  test::TTempDir dir;
  std::filesystem::copy_file(zel::test::BuiltFile("PARTIAL_SCALES_LIB"), dir.Path() + kScalesLibFile);
  TScalesLib lib;
  EXPECT_EQ(lib.Bind(dir.Path()), 3);  // ZEL_ModuleSend, ZEL_SetModuleCallBack, ZEL_Close; ZEL_Open is missing
  EXPECT_NE(lib.Api().ZEL_Close, nullptr);
  EXPECT_EQ(lib.Api().ZEL_Open, nullptr);
  EXPECT_EQ(lib.Api().ZEL_SetAutoMode, nullptr);  // exported, but after the gap
  lib.Unbind();
  EXPECT_EQ(lib.Api().ZEL_ModuleSend, nullptr);

  TZELCS1 d(platform::TPortMap(), dir.Path());
  EXPECT_FALSE(d.Open(true));
}

}  // namespace
}  // namespace zel
