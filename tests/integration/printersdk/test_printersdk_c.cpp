// Runs the C program linked against the library in a folder with the library's settings, with the
// simulators as its printers, and checks the bytes a whole receipt puts on the wire.
#include <gtest/gtest.h>

#include "platform/uChildProcess.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "uSdkFixture.h"
#include "tests/support/uBuildPaths.h"

using namespace zel::test;
namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TCProgram : public ::testing::Test {
 protected:
  // Runs the C client with `args` in the test's folder, whose settings file is `ini`.
  zel::platform::TConsoleResult Run(const std::string& ini, const std::string& args) {
    fs::create_directories(Tmp / "ZELTempLog");
    fs::create_directories(Tmp / "sys");
    Tmp.Write("zelprintersdkconfig.ini", ini + "\n[Usb]\nSysfsRoot=" + (Tmp / "sys").string() + "\n");
    return zel::platform::RunConsole("cd " + Quote(Tmp.Dir().string()) + " && " + Quote(zel::test::BuiltFile("PRINTERSDK_C_CLIENT")) +
                                         " " + args,
                                     std::chrono::seconds(60));
  }
  TTempDir Tmp;
};

}  // namespace

TEST_F(TCProgram, PrintsAWholeReceiptWithExactBytes) {
  zel::sim::TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  WritePng(Tmp / "logo.png", 16, 26, [](int x, int y) { return (x + y) % 2 == 0; });
  auto r = Run("[Pos]\nModeName=" + sim.Path(), "receipt " + Quote((Tmp / "logo.png").string()));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;

  TBytes image;
  for (int rows : {24, 2}) {
    image = image + B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, rows, 0x00});
    for (int i = 0; i < rows; ++i) image = image + (i % 2 == 0 ? B({0xAA, 0xAA}) : B({0x55, 0x55}));
  }
  const TBytes expected =
      B({0x1B, 0x61, 0x01}) + B({0x1B, 0x45, 0x01}) + B({0x1D, 0x21, 0x11}) + B("ZEL MARKET\n") +
      B({0x1D, 0x21, 0x00}) + B({0x1B, 0x45, 0x00}) + B({0x1B, 0x61, 0x00}) + B("Apples 1.25kg\n") +
      B({0x1B, 0x61, 0x02}) + B("Total 12.50\n") + B({0x1B, 0x61, 0x01}) +
      B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31, 0x1D, 0x28,
         0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x61, 0x62, 0x63, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30, 0x0A}) +
      B({0x1D, 0x66, 0x01, 0x1D, 0x48, 0x02, 0x1D, 0x77, 0x03, 0x1D, 0x68, 0x50, 0x0A, 0x1D, 0x6B, 0x49, 0x07, 0x7B,
         0x43, 0x0C, 0x22, 0x7B, 0x42, 0x35}) +
      image + B({0x0A, 0x0A}) + B({0x1D, 0x56, 0x01}) + B({0x1B, 0x70, 0x00, 0x3C, 0xFF});
  sim.WaitReceived(expected.size(), 3000);
  EXPECT_EQ(sim.Received(), expected);
  std::string log;
  for (const auto& e : fs::directory_iterator(Tmp / "ZELTempLog"))
    log += Tmp.Read("ZELTempLog/" + e.path().filename().string());
  EXPECT_NE(log.find("] >> zelPosPrinterText 1 ZEL MARKET\n\r\n"), std::string::npos) << log;
}

TEST_F(TCProgram, TalksToTheLabelPrinterOnAMappedPort) {
  zel::sim::TLabelPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  sim.SetStatusByte(0x10);
  sim.SetVersion("V9.87");
  auto r = Run("[Label]\nModeName=COM2\n[Ports]\nCOM2=" + sim.Path(), "label");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const TBytes expected = B({0x1B, 0x1B, 0x53, 0x1B, 0x1B, 0x53, 0x1D, 0x65});
  sim.WaitReceived(expected.size(), 3000);
  EXPECT_EQ(sim.Received(), expected);
}

TEST_F(TCProgram, ListsUsbPrinters) {
  zel::sim::TReceiptPrinterSim sim;
  zel::sim::TUsbIdentity id;
  id.SysfsRoot = (Tmp / "sys").string();
  fs::create_directories(Tmp / "sys");
  ASSERT_TRUE(sim.Start(id));
  auto r = Run("", "devs");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "zelPrinterGetUsbDevs " + std::to_string(sim.Path().size()) + "\n" + sim.Path() + "\n");
}
