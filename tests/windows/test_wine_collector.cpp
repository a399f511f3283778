// The collector on Windows: ZelGetSerialMsgService.exe under Wine reads the weighing-module simulator through
// ScalesSDK.dll and both printer simulators through zelprintersdk.dll, each on a pseudo-terminal mapped to a COM
// port of the Wine prefix (COM2 the module, COM3 the label printer, COM4 the receipt printer), and writes
// Config.ini. The Linux collector, run against the same simulators, must write the same file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/integration/devices/uProgramInstall.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "tools/simulators/scale/uScaleSimulator.h"
#include "uWinePrefix.h"
#include "tests/support/uBuildPaths.h"

using namespace zel;
using namespace zel::test;
namespace fs = std::filesystem;

TEST(WineCollector, WritesTheConfigFileTheLinuxCollectorWrites) {
  sim::TScaleSimulator scale;
  sim::TLabelPrinterSim label;
  sim::TReceiptPrinterSim receipt;
  label.SetPrintedLines(8000);
  ASSERT_TRUE(scale.Start() && label.Start() && receipt.Start());

  TProgramInstall onLinux(zel::test::BuiltFile("COLLECTOR"));
  onLinux.MapPorts(scale.PortPath());
  onLinux.MapPrinters(label.Path(), receipt.Path());
  ASSERT_EQ(onLinux.Run(), 0);
  const std::string expected = onLinux.ConfigText();
  ASSERT_NE(expected.find("ZEL_Scale_MachineNo=ZL20240601001"), std::string::npos) << expected;
  ASSERT_NE(expected.find("ZEL_LabPrt_Version=V1.2"), std::string::npos) << expected;
  ASSERT_NE(expected.find("ZEL_PosPrt_Version=V2.01"), std::string::npos) << expected;

  TWinePrefix wine;
  wine.MapPort(2, scale.PortPath());
  wine.MapPort(3, label.Path());
  wine.MapPort(4, receipt.Path());
  // The program as installed: beside it the libraries it loads and imports; no settings file of the agent, so
  // the module is on the system's own COM2.
  TTempDir dir("zelcollector-wine");
  for (const auto& e : fs::directory_iterator(zel::test::BuiltFile("WINDOWS_BIN"))) {
    std::string name = e.path().filename().string();
    if (name == "ZelGetSerialMsgService.exe" || e.path().extension() == ".dll")
      fs::copy_file(e.path(), dir / name);
  }
  dir.Write("zelprintersdkconfig.ini", "[Label]\r\nModeName=COM3\r\nBaudRate=115200\r\n\r\n[Pos]\r\nModeName=COM4\r\n");

  TWineRun run = wine.Run(dir.Path() + "ZelGetSerialMsgService.exe", {}, dir.Str());
  ASSERT_TRUE(run.Started);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  std::string log;  // the collector's own account, shown when the file differs
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir / "AppFiles/ServiceLog", ec))
    if (e.is_regular_file()) log += dir.Read(fs::relative(e.path(), dir.Dir()).string());
  EXPECT_EQ(dir.Read("AppFiles/Config/Config.ini"), expected) << log;
  EXPECT_FALSE(scale.AutoMode());  // the module was closed again
}
