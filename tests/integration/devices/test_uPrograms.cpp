// The collector and the agent as installed on the terminal, reading the weighing-module simulator on a
// pseudo-terminal through the substitute scale library.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/uIniFile.h"
#include "tests/integration/devices/uProgramInstall.h"
#include "tests/support/uWaitUntil.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "tools/simulators/scale/uScaleSimulator.h"
#include "tests/support/uBuildPaths.h"

namespace zel {
namespace {

using namespace std::chrono_literals;
using test::TProgramInstall;

const std::vector<std::string> kSummaryLabels = {"SN:", "满重值:", "满重等级:", "校准地重力加速度:", "使用地重力加速度:",
                                                 "标签打印机版本:", "标签打印机里程:", "标签打印机电平:",
                                                 "标签打印机浓度:", "标签打印机速度:", "小票打印机版本:"};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// "耗时：" + seconds with two decimals + " 秒".
bool IsElapsedLine(const std::string& line) {
  const std::string head = "耗时：", tail = " 秒";
  if (line.size() < head.size() + tail.size() + 4 || line.rfind(head, 0) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  size_t dot = number.find('.');
  return dot != std::string::npos && dot > 0 && number.size() - dot == 3 &&
         number.find_first_not_of("0123456789.") == std::string::npos;
}

std::vector<std::pair<std::string, std::string>> Section(const std::string& file, const std::string& section) {
  TIniFile ini(file);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& key : ini.ReadSection(section)) out.emplace_back(key, ini.ReadString(section, key, ""));
  return out;
}

const std::vector<std::pair<std::string, std::string>> kScaleKeys = {{"ZEL_Scale_MachineNo", "ZL20240601001"},
                                                                     {"ZEL_Scale_FullValue", "15"},
                                                                     {"ZEL_Scale_FullType", "5"},
                                                                     {"ZEL_Scale_AdGravity", "9.7940"},
                                                                     {"ZEL_Scale_ApGravity", "9.7936"}};

const std::vector<std::pair<std::string, std::string>> kLabelKeys = {{"ZEL_LabPrt_Version", "V1.2"},
                                                                     {"ZEL_LabPrt_Mileage", "100.0"},
                                                                     {"ZEL_LabPrt_Level", "24.0"},
                                                                     {"ZEL_LabPrt_Conc", "3"},
                                                                     {"ZEL_LabPrt_Speed", "2"}};
const std::vector<std::pair<std::string, std::string>> kReceiptKeys = {{"ZEL_PosPrt_Version", "V2.01"}};

// The weighing module and both printers on their own pseudo-terminals.
class TTerminalDevices {
 public:
  TTerminalDevices() {
    Label.SetPrintedLines(8000);
    Started = Scale.Start() && Label.Start() && Receipt.Start();
  }
  sim::TScaleSimulator Scale;
  sim::TLabelPrinterSim Label;
  sim::TReceiptPrinterSim Receipt;
  bool Started = false;
};

class CollectorProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Devices.Started); }
  TTerminalDevices Devices;
  sim::TScaleSimulator& Scale = Devices.Scale;
  TProgramInstall Install{zel::test::BuiltFile("COLLECTOR")};
};

TEST_F(CollectorProgram, WithoutDevicesWritesNoFileAndLogsEveryStep) {
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(Install.ConfigFile()));
  auto m = Install.LogMessages("ServiceLog");
  std::vector<std::string> want = {"程序启动! 当前APP版本:v1.0.3", "从串口中获取数据保存到Config", "称重传感器打开失败！",
                                   "小票打印机打开失败！", "标签打印机打开失败！"};
  want.insert(want.end(), kSummaryLabels.begin(), kSummaryLabels.end());
  want.push_back("外设数据收集完毕!");
  ASSERT_EQ(m.size(), want.size() + 2);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m[i], want[i]) << i;
  EXPECT_TRUE(IsElapsedLine(m[want.size()])) << m[want.size()];
  EXPECT_EQ(m.back(), "程序退出!");
}

TEST_F(CollectorProgram, WritesTheModulesValuesAndTheSameFileTwice) {
  Install.MapPorts(Scale.PortPath());
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_EQ(Section(Install.ConfigFile(), "ScaleInfo"), kScaleKeys);
  auto m = Install.LogMessages("ServiceLog");
  EXPECT_FALSE(Has(m, "称重传感器打开失败！"));
  EXPECT_TRUE(Has(m, "SN:ZL20240601001"));
  EXPECT_TRUE(Has(m, "校准地重力加速度:9.7940"));
  EXPECT_TRUE(Has(m, "外设数据收集完毕!"));
  EXPECT_FALSE(Scale.AutoMode());  // the module was closed again

  std::string first = Install.ConfigText();
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_EQ(Install.ConfigText(), first);
}

TEST_F(CollectorProgram, WritesTheElevenValuesOfAllThreeDevices) {
  Install.MapPorts(Scale.PortPath());
  Install.MapPrinters(Devices.Label.Path(), Devices.Receipt.Path());
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_EQ(TIniFile(Install.ConfigFile()).ReadString("ScaleInfo", "ZEL_Scale_MachineNo", ""), "ZL20240601001");
  EXPECT_EQ(Section(Install.ConfigFile(), "ScaleInfo"), kScaleKeys);
  EXPECT_EQ(Section(Install.ConfigFile(), "PosPrtInfo"), kReceiptKeys);
  EXPECT_EQ(Section(Install.ConfigFile(), "LabPrtInfo"), kLabelKeys);
  std::string text = Install.ConfigText();
  EXPECT_LT(text.find("[ScaleInfo]"), text.find("[PosPrtInfo]"));  // the collector's device order
  EXPECT_LT(text.find("[PosPrtInfo]"), text.find("[LabPrtInfo]"));

  auto m = Install.LogMessages("ServiceLog");
  std::vector<std::string> summary = {"SN:ZL20240601001", "满重值:15", "满重等级:5", "校准地重力加速度:9.7940",
                                      "使用地重力加速度:9.7936", "标签打印机版本:V1.2", "标签打印机里程:100.0",
                                      "标签打印机电平:24.0", "标签打印机浓度:3", "标签打印机速度:2",
                                      "小票打印机版本:V2.01", "外设数据收集完毕!"};
  auto at = std::find(m.begin(), m.end(), summary[0]);
  ASSERT_NE(at, m.end());
  EXPECT_EQ(std::vector<std::string>(at, std::min(m.end(), at + static_cast<long>(summary.size()))), summary);
  EXPECT_TRUE(IsElapsedLine(m[m.size() - 2]));

  std::string first = Install.ConfigText();
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_EQ(Install.ConfigText(), first);
}

TEST_F(CollectorProgram, OnlyTheLabelPrinterChangesOnlyItsKeys) {
  const std::string before =
      "[ScaleInfo]\r\nZEL_Scale_MachineNo=OLD-SN\r\nZEL_Scale_AdGravity=9.8000\r\n\r\n"
      "[LabPrtInfo]\r\nZEL_LabPrt_Version=V0.9\r\nZEL_LabPrt_Speed=1\r\n\r\n"
      "[PosPrtInfo]\r\nZEL_PosPrt_Version=P0\r\n";
  test::WriteFile(Install.ConfigFile(), before);
  Install.MapPrinters(Devices.Label.Path(), "/nonexistent/receipt");
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_EQ(Section(Install.ConfigFile(), "ScaleInfo"),
            (std::vector<std::pair<std::string, std::string>>{{"ZEL_Scale_MachineNo", "OLD-SN"},
                                                              {"ZEL_Scale_AdGravity", "9.8000"}}));
  EXPECT_EQ(Section(Install.ConfigFile(), "PosPrtInfo"),
            (std::vector<std::pair<std::string, std::string>>{{"ZEL_PosPrt_Version", "P0"}}));
  // Keys keep their first place; new ones follow in writing order.
  EXPECT_EQ(Section(Install.ConfigFile(), "LabPrtInfo"),
            (std::vector<std::pair<std::string, std::string>>{{"ZEL_LabPrt_Version", "V1.2"},
                                                              {"ZEL_LabPrt_Speed", "2"},
                                                              {"ZEL_LabPrt_Mileage", "100.0"},
                                                              {"ZEL_LabPrt_Level", "24.0"},
                                                              {"ZEL_LabPrt_Conc", "3"}}));
  auto m = Install.LogMessages("ServiceLog");
  EXPECT_TRUE(Has(m, "称重传感器打开失败！"));
  EXPECT_TRUE(Has(m, "小票打印机打开失败！"));
  EXPECT_FALSE(Has(m, "标签打印机打开失败！"));
}

TEST_F(CollectorProgram, AnEmptyAnswerLeavesItsKeyAsItWas) {
  test::WriteFile(Install.ConfigFile(), "[ScaleInfo]\r\nZEL_Scale_MachineNo=OLD\r\nZEL_Scale_FullValue=6\r\n");
  Install.MapPorts(Scale.PortPath());
  Scale.SetFail("500C0000", true);
  ASSERT_EQ(Install.Run(), 0);
  auto keys = kScaleKeys;
  keys[0].second = "OLD";
  EXPECT_EQ(Section(Install.ConfigFile(), "ScaleInfo"), keys);
}

TEST_F(CollectorProgram, GravityThatIsNotAWholeNumberEndsTheCollection) {
  const std::string before = "[PosPrtInfo]\r\nZEL_PosPrt_Version=V9\r\n";
  test::WriteFile(Install.ConfigFile(), before);
  Install.MapPorts(Scale.PortPath());
  Scale.SetGravityText("9.794 9.7936");
  ASSERT_EQ(Install.Run(), 0);
  EXPECT_EQ(Install.ConfigText(), before);
  auto m = Install.LogMessages("ServiceLog");
  EXPECT_TRUE(Has(m, "LoadOutSideDeviceData: '' is not a valid integer value"));
  EXPECT_FALSE(Has(m, "小票打印机打开失败！"));
  EXPECT_FALSE(Has(m, "外设数据收集完毕!"));
  EXPECT_EQ(m.back(), "程序退出!");
  EXPECT_FALSE(Scale.AutoMode());
}

class AgentProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Devices.Started);
    Install.MapPorts(Scale.PortPath());
  }
  // Starts the agent and waits until its start-up is through, past the serial-number check (the tray
  // balloon, which the headless interface writes to the log, comes after it); false when it ended instead.
  // The log is the day's file, shared by every start: only a balloon line more than before counts.
  bool StartUntilRunning(platform::TChildProcess& p) {
    auto balloons = [&] {
      size_t n = 0;
      for (auto& line : Install.LogMessages("AppLog")) n += line.rfind("[balloon] Zelora终端服务: ", 0) == 0;
      return n;
    };
    const size_t before = balloons();
    if (!Install.Start(p)) return false;
    auto pastTheCheck = [&] { return balloons() > before; };
    test::WaitUntil([&] { return pastTheCheck() || !p.Running(); }, 60s);
    return pastTheCheck() && p.Running();
  }
  TTerminalDevices Devices;
  sim::TScaleSimulator& Scale = Devices.Scale;
  TProgramInstall Install{zel::test::BuiltFile("AGENT")};
};

TEST_F(AgentProgram, ReadsTheModuleWhenConfigLacksItAndNotAgain) {
  {
    platform::TChildProcess p;
    ASSERT_TRUE(StartUntilRunning(p));
    EXPECT_EQ(Section(Install.ConfigFile(), "ScaleInfo"), kScaleKeys);
    EXPECT_FALSE(Scale.AutoMode());
    EXPECT_EQ(p.Stop(), 0);
  }
  auto m = Install.LogMessages("AppLog");
  EXPECT_TRUE(Has(m, "配置文件，称重传感器必要数据缺失！从串口中获取数据"));
  EXPECT_TRUE(Has(m, "SN:ZL20240601001"));
  EXPECT_FALSE(Has(m, "TFormMainServe.FormCreate ： 获取设备SN号失败！程序已退出"));

  int requests = Scale.RequestCount();
  std::string config = Install.ConfigText();
  {
    platform::TChildProcess p;
    ASSERT_TRUE(StartUntilRunning(p));
    EXPECT_EQ(p.Stop(), 0);
  }
  EXPECT_EQ(Scale.RequestCount(), requests);  // the module was not opened
  EXPECT_TRUE(Has(Install.LogMessages("AppLog"), "Config文件存在，SN号存在，加载配置数据"));
  EXPECT_EQ(Install.ConfigText(), config);
}

TEST_F(AgentProgram, ReadsAllThreeDevicesIntoAnEmptyFolderThenOpensNone) {
  Install.MapPrinters(Devices.Label.Path(), Devices.Receipt.Path());
  {
    platform::TChildProcess p;
    ASSERT_TRUE(StartUntilRunning(p));
    EXPECT_EQ(p.Stop(), 0);
  }
  EXPECT_EQ(Section(Install.ConfigFile(), "ScaleInfo"), kScaleKeys);
  EXPECT_EQ(Section(Install.ConfigFile(), "LabPrtInfo"), kLabelKeys);
  EXPECT_EQ(Section(Install.ConfigFile(), "PosPrtInfo"), kReceiptKeys);
  std::string text = Install.ConfigText();
  EXPECT_LT(text.find("[ScaleInfo]"), text.find("[LabPrtInfo]"));  // the agent's device order
  EXPECT_LT(text.find("[LabPrtInfo]"), text.find("[PosPrtInfo]"));
  EXPECT_TRUE(Has(Install.LogMessages("AppLog"), "小票打印机版本:V2.01"));

  int requests = Scale.RequestCount();
  Devices.Label.ClearReceived();
  Devices.Receipt.ClearReceived();
  {
    platform::TChildProcess p;
    ASSERT_TRUE(StartUntilRunning(p));
    EXPECT_EQ(p.Stop(), 0);
  }
  EXPECT_EQ(Scale.RequestCount(), requests);
  EXPECT_TRUE(Devices.Label.Received().empty());
  EXPECT_TRUE(Devices.Receipt.Received().empty());
  auto m = Install.LogMessages("AppLog");
  for (const char* line : {"Config文件存在，SN号存在，加载配置数据", "Config文件存在，标签版本号存在，加载配置数据",
                           "Config文件存在，小票版本号存在，加载配置数据", "标签打印机里程:100.0"})
    EXPECT_TRUE(Has(m, line)) << line;
  EXPECT_EQ(Install.ConfigText(), text);
}

TEST_F(AgentProgram, GravityFailureKeepsTheSerialNumberAndSkipsThePrinters) {
  Scale.SetFail("50080000", true);
  platform::TChildProcess p;
  ASSERT_TRUE(StartUntilRunning(p));  // the serial number read before the error lets the agent run
  EXPECT_EQ(p.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(Install.ConfigFile()));
  auto m = Install.LogMessages("AppLog");
  EXPECT_TRUE(Has(m, "LoadOutSideDeviceData: '' is not a valid integer value"));
  EXPECT_FALSE(Has(m, "配置文件，标签打印机必要数据缺失！从串口中获取数据"));
  EXPECT_FALSE(Has(m, "外设数据收集完毕!"));
  EXPECT_FALSE(Scale.AutoMode());
}

}  // namespace
}  // namespace zel
