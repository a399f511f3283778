// The label and receipt printer clients through zelprintersdk to the printer simulators on pseudo-terminals.
// The library reads its settings once, when a program loads it, from the program's folder: so the clients
// run in a probe program started in a folder made for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uWaitUntil.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "tests/support/uBuildPaths.h"

namespace zel {
namespace {

using namespace std::chrono_literals;

std::string S(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

size_t Occurrences(const sim::TBytes& data, const std::string& what) {
  std::string all(data.begin(), data.end());
  size_t n = 0;
  for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
  return n;
}

// Runs the probe in a folder whose settings name `label` and `receipt`; its results by name.
std::map<std::string, std::string> Probe(const std::string& label, const std::string& receipt) {
  test::TTempDir dir;
  std::filesystem::create_directories(dir.Path() + "sysfs");
  test::WriteFile(dir.Path() + "zelprintersdkconfig.ini", "[Label]\r\nModeName=" + label + "\r\n\r\n[Pos]\r\nModeName=" +
                                                              receipt + "\r\n\r\n[Usb]\r\nSysfsRoot=" + dir.Path() +
                                                              "sysfs\r\n");
  platform::TChildProcess p;
  platform::TChildProcess::TOptions o;
  o.Cwd = dir.Path();
  o.Output = platform::TChildProcess::TStdio::Pipe;
  o.Env = {{"LANG", "C.UTF-8"}};
  std::map<std::string, std::string> out;
  if (!p.Start(zel::test::BuiltFile("PRINTER_PROBE"), {}, o)) return out;
  while (auto line = p.ReadLine(30s)) {
    auto sp = line->find(' ');
    out[line->substr(0, sp)] = sp == std::string::npos ? "" : line->substr(sp + 1);
  }
  p.Wait(10s);
  return out;
}

TEST(PrinterClientsThroughTheLibrary, EveryOperationReachesThePrinters) {
  sim::TLabelPrinterSim label;
  sim::TReceiptPrinterSim receipt;
  label.SetPrintedLines(16000);
  label.SetStatusByte(0x01);  // out of paper
  ASSERT_TRUE(label.Start());
  ASSERT_TRUE(receipt.Start());
  auto r = Probe(label.Path(), receipt.Path());
  std::map<std::string, std::string> want = {
      {"label.open", "1"},        {"label.num", "2"},          {"label.status", "1 打印机缺纸"},
      {"label.version", "V1.2"},  {"label.conc.set", "1"},     {"label.conc", "4"},
      {"label.bmp", "1"},         {"label.reprint", "1"},      {"label.skip", "1"},
      {"label.closed.write", "0"}, {"receipt.open", "1"},      {"receipt.version", "V2.01"},
      {"receipt.selftest", "1"},  {"receipt.module", "1"},     {"receipt.drawer", "1"},
      {"receipt.closed.drawer", "0"}};
  EXPECT_EQ(r, want);

  const std::string raster = S({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x80, 0x1B, 0x1C}) + "locat\r\n";
  const std::string concentration = S({0x1D, 0x46, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x1B, 0x45, 0x04});
  const std::string qr = S({0x1D, 0x28, 0x41, 0x02, 0x00, 0x00, 0x02}), selfTest = S({0x12, 0x56}),
                    drawer = S({0x1B, 0x70, 0x00, 0x3C, 0xFF});
  // The probe has ended, but the simulators may still be reading its last bytes off their lines.
  test::WaitUntil([&] {
    return Occurrences(label.Received(), raster) >= 2 && label.Rasters() >= 2 &&
           Occurrences(label.Received(), concentration) >= 1 && Occurrences(receipt.Received(), qr) >= 1 &&
           Occurrences(receipt.Received(), selfTest) >= 1 && Occurrences(receipt.Received(), drawer) >= 1;
  });
  EXPECT_EQ(Occurrences(label.Received(), raster), 2u);  // printed, then reprinted
  EXPECT_EQ(label.Rasters(), 2);
  EXPECT_EQ(Occurrences(label.Received(), concentration), 1u);
  EXPECT_EQ(Occurrences(receipt.Received(), qr), 1u);
  EXPECT_EQ(Occurrences(receipt.Received(), selfTest), 1u);
  EXPECT_EQ(Occurrences(receipt.Received(), drawer), 1u);
}

TEST(PrinterClientsThroughTheLibrary, SilentAndMissingPrinters) {
  sim::TLabelPrinterSim label;
  label.SetSilent(true);
  ASSERT_TRUE(label.Start());
  auto r = Probe(label.Path(), "/nonexistent/receipt");
  EXPECT_EQ(r["label.open"], "1");  // the device opens, it just never answers
  EXPECT_EQ(r["label.status"], "-1 未连接");
  EXPECT_EQ(r["label.version"], "");
  EXPECT_EQ(r["label.conc"], "");
  EXPECT_EQ(r["label.num"], "0");
  EXPECT_EQ(r["receipt.open"], "0");
  EXPECT_EQ(r["receipt.version"], "");
  EXPECT_EQ(r["receipt.drawer"], "0");
}

}  // namespace
}  // namespace zel
