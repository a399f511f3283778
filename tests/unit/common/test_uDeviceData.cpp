// Device data at start-up: which devices are read, what is loaded, the summary, errors.
#include "devices/uDeviceData.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/uGloType.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"

using namespace zel;

namespace {

// Records which devices were asked for and fills what a fake terminal would answer.
class TFakeReader final : public TDeviceReader {
 public:
  std::vector<std::string> Calls;
  bool FailGravity = false;
  void ReadScale(TIniFile& ini) override {
    Calls.push_back("scale");
    DeviceData.SN = "ZEL202400001234567";
    WriteIfNotEmpty(ini, "ScaleInfo", "ZEL_Scale_MachineNo", DeviceData.SN);
    if (FailGravity) GravityText("9.794");
  }
  void ReadLabelPrinter(TIniFile& ini) override {
    Calls.push_back("label");
    DeviceData.LabPrtVersion = "L1";
    WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Version", "L1");
    WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Mileage", "");
  }
  void ReadReceiptPrinter(TIniFile& ini) override {
    Calls.push_back("receipt");
    DeviceData.PosPrtVersion = "P1";
    WriteIfNotEmpty(ini, "PosPrtInfo", "ZEL_PosPrt_Version", "P1");
  }
};

class DeviceDataTest : public ::testing::Test {
 protected:
  void SetUp() override { DeviceData = {}; }
  zel::test::TTempDir Dir;
  zel::test::TLogCapture Log{Dir.Path() + "log/"};
  std::string File() { return Dir.Path() + "Config.ini"; }
};

}  // namespace

TEST(GravityText, ConvertsWholeNumbersOnly) {
  EXPECT_EQ(GravityText("9794000"), "9.7940");
  EXPECT_EQ(GravityText("9801234"), "9.8012");
  EXPECT_EQ(GravityText("0"), "0.0000");
  // Halves round away from zero, in decimal, every one of them.
  const std::pair<const char*, const char*> halves[] = {{"9794250", "9.7943"}, {"9795050", "9.7951"},
                                                        {"9794249", "9.7942"}, {"9999950", "10.0000"},
                                                        {"-9794250", "-9.7943"}, {"50", "0.0001"}};
  for (auto [answer, text] : halves) EXPECT_EQ(GravityText(answer), text) << answer;
  for (const char* bad : {"", "9.794", "abc", "97 94", "9794000x"}) {
    try {
      GravityText(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST_F(DeviceDataTest, NoFileReadsEveryDeviceAndLogsTheSummary) {
  TFakeReader r;
  LoadOutSideDeviceData(File(), r);
  EXPECT_EQ(r.Calls, (std::vector<std::string>{"scale", "label", "receipt"}));
  TIniFile ini(File());
  EXPECT_EQ(ini.ReadString("ScaleInfo", "ZEL_Scale_MachineNo", ""), "ZEL202400001234567");
  EXPECT_FALSE(ini.ValueExists("LabPrtInfo", "ZEL_LabPrt_Mileage"));
  auto m = Log.Messages();
  ASSERT_EQ(m.size(), 3u + 12);
  EXPECT_EQ(m[0], "配置文件，称重传感器必要数据缺失！从串口中获取数据");
  EXPECT_EQ(m[1], "配置文件，标签打印机必要数据缺失！从串口中获取数据");
  EXPECT_EQ(m[2], "配置文件，小票打印机必要数据缺失！从串口中获取数据");
  EXPECT_EQ(m[3], "SN:ZEL202400001234567");
  EXPECT_EQ(m[8], "标签打印机版本:L1");
  EXPECT_EQ(m[13], "小票打印机版本:P1");
  EXPECT_EQ(m[14], "外设数据收集完毕!");
}

TEST_F(DeviceDataTest, DecidingKeysPresentLoadEverythingFromTheFile) {
  zel::test::WriteFile(File(),
                       "[ScaleInfo]\nZEL_Scale_MachineNo=SN1\nZEL_Scale_FullValue=15\nZEL_Scale_FullType=III\n"
                       "ZEL_Scale_AdGravity=9.7940\nZEL_Scale_ApGravity=9.8000\n"
                       "[LabPrtInfo]\nZEL_LabPrt_Version=LV\nZEL_LabPrt_Mileage=100\nZEL_LabPrt_Level=2\n"
                       "ZEL_LabPrt_Conc=3\nZEL_LabPrt_Speed=4\n[PosPrtInfo]\nZEL_PosPrt_Version=PV\n");
  TFakeReader r;
  LoadOutSideDeviceData(File(), r);
  EXPECT_TRUE(r.Calls.empty());
  EXPECT_EQ(DeviceData.ApGravity, "9.8000");
  EXPECT_EQ(DeviceData.LabPrtSpeed, "4");
  auto m = Log.Messages();
  EXPECT_EQ(m[0], "Config文件存在，SN号存在，加载配置数据");
  EXPECT_EQ(m[1], "Config文件存在，标签版本号存在，加载配置数据");
  EXPECT_EQ(m[2], "Config文件存在，小票版本号存在，加载配置数据");
  EXPECT_EQ(m[5], "满重等级:III");
}

TEST_F(DeviceDataTest, OnlyTheScaleSectionMakesThePrintersBeRead) {
  zel::test::WriteFile(File(), "[ScaleInfo]\nZEL_Scale_MachineNo=SN1\n");
  TFakeReader r;
  LoadOutSideDeviceData(File(), r);
  EXPECT_EQ(r.Calls, (std::vector<std::string>{"label", "receipt"}));
  EXPECT_EQ(DeviceData.SN, "SN1");
  EXPECT_EQ(DeviceData.FullValue, "");
  TIniFile ini(File());
  EXPECT_EQ(ini.ReadString("PosPrtInfo", "ZEL_PosPrt_Version", ""), "P1");
}

TEST_F(DeviceDataTest, AnErrorSkipsTheRestButKeepsWhatWasRead) {
  TFakeReader r;
  r.FailGravity = true;
  LoadOutSideDeviceData(File(), r);
  EXPECT_EQ(r.Calls, (std::vector<std::string>{"scale"}));
  EXPECT_EQ(DeviceData.SN, "ZEL202400001234567");
  auto m = Log.Messages();
  EXPECT_EQ(m.back(), "LoadOutSideDeviceData: '9.794' is not a valid integer value");
}

TEST_F(DeviceDataTest, UnavailableDevicesLogTheirFailureAndWriteNoFile) {
  TUnavailableDeviceReader r;
  LoadOutSideDeviceData(File(), r);
  EXPECT_FALSE(std::filesystem::exists(File()));
  auto m = Log.Messages();
  EXPECT_EQ(m[1], "称重传感器打开失败！");
  EXPECT_EQ(m[3], "标签打印机打开失败！");
  EXPECT_EQ(m[5], "小票打印机打开失败！");
  EXPECT_EQ(m[6], "SN:");
}
