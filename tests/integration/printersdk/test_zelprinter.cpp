// The zelprinter tool against the printer simulators: what it sends, what it says and its exit codes.
#include <gtest/gtest.h>

#include "platform/uChildProcess.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "uSdkFixture.h"
#include "tests/support/uBuildPaths.h"

using namespace zel::test;
namespace fs = std::filesystem;

namespace {

class TZelPrinter : public ::testing::Test {
 protected:
  zel::platform::TConsoleResult Run(const std::string& ini, const std::string& args) {
    fs::create_directories(Tmp / "sys");
    Tmp.Write("zelprintersdkconfig.ini", ini + "\n[Usb]\nSysfsRoot=" + (Tmp / "sys").string() +
                                             "\n[Ports]\nCOM1=/none/1\nCOM2=/none/2\nCOM3=/none/3\nCOM4=/none/4\n"
                                             "COM5=/none/5\nCOM6=/none/6\n");
    return zel::platform::RunConsole("cd '" + Tmp.Dir().string() + "' && '" + zel::test::BuiltFile("ZELPRINTER") + "' " + args,
                                     std::chrono::seconds(60));
  }
  TTempDir Tmp;
};

}  // namespace

TEST_F(TZelPrinter, PrintsTextWithItsStyle) {
  zel::sim::TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  auto r = Run("[Pos]\nModeName=" + sim.Path(), "text 'Hello' --align center --bold --size 1x1 --feed 2");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "Printed.\n");
  const TBytes expected = B({0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01, 0x1D, 0x21, 0x11}) + B("Hello\n") +
                          B({0x1B, 0x45, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x61, 0x00, 0x0A, 0x0A});
  sim.WaitReceived(expected.size(), 3000);
  EXPECT_EQ(sim.Received(), expected);
}

TEST_F(TZelPrinter, LabelStatusAndFirmwareWithProgress) {
  zel::sim::TLabelPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  sim.SetStatusByte(0x02);
  std::string ini = "[Label]\nModeName=" + sim.Path();
  auto r = Run(ini, "status --printer label");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "Label printer: cover open\n");
  Tmp.Write("fw.bin", std::string(100, 'w'));
  // A label printer given by device path uses the raw transport: its loader is a new USB device, and
  // without one the upload stops at once.
  r = Run(ini, "firmware fw.bin --printer label");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("upload failed: the printer did not take it"), std::string::npos) << r.Output;
}

TEST_F(TZelPrinter, FirmwareOverASerialPortShowsItsProgress) {
  zel::sim::TLabelPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Tmp.Write("fw.bin", std::string(100, 'w'));
  auto r = Run("[Label]\nModeName=COM2\n[Ports]\nCOM2=" + sim.Path(), "firmware fw.bin --printer label");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("[##############################] 100%  step 4 of 4\n"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("Upload finished."), std::string::npos);
  EXPECT_EQ(sim.Firmware(), B(std::string(100, 'w')));
}

TEST_F(TZelPrinter, ExitCodesAPersonUnderstands) {
  struct TCase { std::string Args; int Code; std::string Says; };
  const TCase cases[] = {
      {"cut", 3, "the receipt printer cannot be opened"},
      {"list", 3, "no USB printer found"},
      {"image nothere.png", 4, "file not found: nothere.png"},
      {"text", 2, "text needs a text"},
  };
  for (const auto& c : cases) {
    auto r = Run("", c.Args);
    EXPECT_EQ(r.ExitCode, c.Code) << c.Args << ": " << r.Output;
    EXPECT_NE(r.Output.find(c.Says), std::string::npos) << r.Output;
  }
}
