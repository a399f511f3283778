// The library through its exported C interface, loaded as a program loads it, against the printer
// simulators on pseudo-terminals: every byte the simulators receive is checked.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>

#include "platform/uChildProcess.h"
#include "platform/uTtyPort.h"
#include "tools/simulators/printers/uLabelPrinterSim.h"
#include "tools/simulators/printers/uReceiptPrinterSim.h"
#include "uSdkFixture.h"
#include "tests/support/uBuildPaths.h"

using namespace zel::test;
using zel::sim::TLabelPrinterSim;
using zel::sim::TReceiptPrinterSim;
namespace fs = std::filesystem;

namespace {

constexpr int kWait = 3000;

using TReport = std::tuple<int, int, int>;
std::vector<TReport> g_reports;
void ZELPRINTERSDK_CALL OnProgress(int32_t status, int32_t step, int32_t total) { g_reports.emplace_back(status, step, total); }

// Waits until the simulator holds `expected.size()` bytes and returns them.
TBytes Got(const zel::sim::TPrinterSim& sim, const TBytes& expected) {
  sim.WaitReceived(expected.size(), kWait);
  return sim.Received();
}

std::string PortsFor(const std::vector<std::pair<int, std::string>>& ports) {
  std::string s = "[Ports]\n";
  for (int n = 1; n <= 6; ++n) {
    std::string dev = "/nonexistent/ttyZ" + std::to_string(n);
    for (const auto& [k, v] : ports)
      if (k == n) dev = v;
    s += "COM" + std::to_string(n) + "=" + dev + "\n";
  }
  return s;
}

// The library gives a label printer 100 ms to answer a status query (a probe is one), and the answer passes
// through two threads of this process: the simulator's, which replies, and the library's reader. Under a
// loaded machine the scheduler can hold either longer than that, and a probe then misses a printer that is
// there. So the test thread runs at a real-time priority where the system allows it, and every thread
// started in the test (simulators, the library's reader) inherits it: ordinary load no longer decides whether
// an answer makes its window. Elsewhere the tests run as before.
class TExports : public TSdkFixture {
 protected:
  void SetUp() override {
    FHadPolicy = sched_getscheduler(0);
    sched_getparam(0, &FHadParam);
    sched_param rt{};
    rt.sched_priority = 1;
    FRaised = sched_setscheduler(0, SCHED_FIFO, &rt) == 0;
  }
  void TearDown() override {
    TSdkFixture::TearDown();
    if (FRaised) sched_setscheduler(0, FHadPolicy, &FHadParam);
  }

 private:
  int FHadPolicy = SCHED_OTHER;
  sched_param FHadParam{};
  bool FRaised = false;
};

}  // namespace

TEST_F(TExports, OnlyTheExportsAreVisible) {
  auto r = zel::platform::RunConsole(std::string("nm -D --defined-only ") + zel::test::BuiltFile("PRINTERSDK_SO"), std::chrono::seconds(20));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::string> names;
  std::istringstream in(r.Output);
  for (std::string line; std::getline(in, line);) names.push_back(line.substr(line.rfind(' ') + 1));
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {
#define ZEL_NAME(name) #name,
      ZEL_SDK_EXPORTS(ZEL_NAME)
#undef ZEL_NAME
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(expected.size(), 41u);
}

TEST_F(TExports, ReceiptCommandsSendTheirExactBytes) {
  TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Pos]\nModeName=" + sim.Path());
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  TBytes expected;
  auto step = [&](int result, int want, const TBytes& bytes) {
    EXPECT_EQ(result, want);
    expected = expected + bytes;
  };
  step(Api.zelPosPrinterAlignLeft(), 1, B({0x1B, 0x61, 0x00}));
  step(Api.zelPosPrinterAlignCenter(), 1, B({0x1B, 0x61, 0x01}));
  step(Api.zelPosPrinterAlignRight(), 1, B({0x1B, 0x61, 0x02}));
  step(Api.zelPosPrinterCutPaper(), 1, B({0x1D, 0x56, 0x01}));
  step(Api.zelPosPrinterOpenCashDrawer(), 1, B({0x1B, 0x70, 0x00, 0x3C, 0xFF}));
  step(Api.zelPosPrinterFontBoldOn(), 1, B({0x1B, 0x45, 0x01}));
  step(Api.zelPosPrinterFontBoldOff(), 1, B({0x1B, 0x45, 0x00}));
  step(Api.zelPosPrinterFontSize(1, 1), 1, B({0x1D, 0x21, 0x11}));
  step(Api.zelPosPrinterFontSize(0, 3), 1, B({0x1D, 0x21, 0x30}));
  step(Api.zelPosPrinterFeedLine(3), 1, B({0x0A, 0x0A, 0x0A}));
  step(Api.zelPosPrinterFeedLine(0), 1, {});
  step(Api.zelPosPrinterFeedLine(-1), 0, {});
  step(Api.zelPosPrinterTextA("Total 12.50"), 1, B("Total 12.50"));
  step(Api.zelPosPrinterText("x\n"), 1, B("x\n"));
  step(Api.zelPosPrinterTextW(u"h\u00e9"), 1, B("h\xC3\xA9"));
  const TBytes qr = B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45,
                       0x31, 0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x61, 0x62, 0x63, 0x1D, 0x28, 0x6B,
                       0x03, 0x00, 0x31, 0x51, 0x30, 0x0A});
  step(Api.zelPosPrinterQRCode("abc", 6, 1), 1, qr);
  step(Api.zelPosPrinterQRCodeA("abc", 6, 1), 1, qr);
  step(Api.zelPosPrinterQRCodeW(u"abc", 6, 1), 1, qr);
  step(Api.zelPosPrinterQRCode(std::string(7090, 'q').c_str(), 6, 1), 0, {});  // longer than a symbol holds
  const TBytes bar = B({0x1D, 0x66, 0x01, 0x1D, 0x48, 0x02, 0x1D, 0x77, 0x03, 0x1D, 0x68, 0x50, 0x0A, 0x1D, 0x6B,
                        0x49, 0x07, 0x7B, 0x43, 0x0C, 0x22, 0x7B, 0x42, 0x35});
  step(Api.zelPosPrinterBar128Code("C", "12345", 80, 3, 2), 1, bar);
  step(Api.zelPosPrinterBar128CodeA("C", "12345", 80, 3, 2), 1, bar);
  step(Api.zelPosPrinterBar128CodeW(u"C", u"12345", 80, 3, 2), 1, bar);
  step(Api.zelPosPrinterBar128Code("X", "12345", 80, 3, 2), -1, {});
  step(Api.zelPosPrinterBar128Code("C", "12a45", 80, 3, 2), 0, {});
  step(Api.zelPosPrinterText(nullptr), 1, {});
  EXPECT_EQ(Got(sim, expected), expected);

  std::string log = LogText();
  for (const char* line : {"] >> zelPosPrinterOpen 1\r\n", "] >> zelPosPrinterAlignLeft 1\r\n",
                           "] >> zelPosPrinterFontSize 0 3 1\r\n", "] >> zelPosPrinterFeedLine 1\r\n",
                           "] >> zelPosPrinterTextA 1 Total 12.50\r\n", "] >> zelPosPrinterQRCodeA 1\r\n",
                           "] >> zelPosPrinterBar128CodeA 1\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // The W form of Code 128 logs its inner line and then one more under the plain name.
  auto w = log.find("zelPosPrinterQRCodeW 1");
  ASSERT_NE(w, std::string::npos);
  std::string afterW = log.substr(w);
  size_t count = 0;
  for (size_t p = afterW.find("zelPosPrinterBar128Code 1"); p != std::string::npos;
       p = afterW.find("zelPosPrinterBar128Code 1", p + 1))
    ++count;
  EXPECT_EQ(count, 4u);  // plain, inner of A, inner of W and W's own line
  Api.zelPosPrinterClose();
  EXPECT_NE(LogText().find("] >> zelPosPrinterClose \r\n"), std::string::npos);
}

// The code page is set by the library's load-time sequence, before any other initialiser of the library may
// have run: Chinese text must still reach a GBK printer as GBK, byte for byte what iconv makes of it.
TEST_F(TExports, ReceiptTextInTheGbkCodePage) {
  TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Pos]\nModeName=" + sim.Path() + "\n[Sdk]\nCodePage=GBK\n");
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  const std::string utf8 = "\xE7\xA7\xB0\xE9\x87\x8D\xE5\xB0\x8F\xE7\xA5\xA8\xEF\xBC\x9A\xE8\x8B\xB9\xE6\x9E\x9C 12.50\xE5\x85\x83\n";
  const std::u16string utf16 = u"\u79F0\u91CD\u5C0F\u7968\uFF1A\u82F9\u679C 12.50\u5143\n";  // the same text
  auto gbk = zel::platform::RunConsole("printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t GBK", std::chrono::seconds(20));
  ASSERT_EQ(gbk.ExitCode, 0) << gbk.Output;
  ASSERT_EQ(gbk.Output.size(), 23u);  // 8 two-byte characters and 7 single bytes
  EXPECT_EQ(Api.zelPosPrinterTextW(utf16.c_str()), 1);
  EXPECT_EQ(Got(sim, B(gbk.Output)), B(gbk.Output));
  // The log is in the code page too.
  EXPECT_NE(LogText().find("] >> zelPosPrinterTextW 1 " + gbk.Output), std::string::npos);
  Api.zelPosPrinterClose();
}

TEST_F(TExports, ReceiptImagesPrintInStripesOf24Rows) {
  TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Pos]\nModeName=" + sim.Path());
  WritePng(Tmp / "48.png", 16, 48, [](int x, int) { return x < 8; });
  WritePng(Tmp / "50.png", 10, 50, [](int, int y) { return y % 2 == 0; });
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  EXPECT_EQ(Api.zelPosPrinterBitmapPath((Tmp / "48.png").c_str()), 1);
  TBytes expected;
  for (int s = 0; s < 2; ++s) {
    expected = expected + B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 24, 0x00});
    for (int r = 0; r < 24; ++r) expected = expected + B({0xFF, 0x00});
  }
  EXPECT_EQ(Got(sim, expected), expected);
  sim.ClearReceived();
  std::u16string path;
  for (char c : (Tmp / "50.png").string()) path += static_cast<char16_t>(c);
  EXPECT_EQ(Api.zelPosPrinterBitmapPathW(path.c_str()), 1);
  expected.clear();
  for (int rows : {24, 24, 2}) {
    expected = expected + B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, rows, 0x00});
    for (int r = 0; r < rows; ++r) expected = expected + (r % 2 == 0 ? B({0xFF, 0xC0}) : B({0x00, 0x00}));
  }
  EXPECT_EQ(Got(sim, expected), expected);
  EXPECT_EQ(Api.zelPosPrinterBitmapPathA((Tmp / "missing.png").c_str()), 0);
  std::string log = LogText();
  for (const char* line : {"zelPosPrinterBitmapPath begin", "zelPosPrinterBitmapData 1", "zelPosPrinterBitmapPath end 1",
                           "zelPosPrinterBitmapPathW 1", "zelPosPrinterBitmapPath end 0", "zelPosPrinterBitmapPathA 0"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(TExports, PaperStatusAnswersAndRetries) {
  struct TCase { std::string Answer; bool Silent; int Result; int Queries; };
  const TCase cases[] = {
      {"\x12", false, 1, 2},             // the first check is discarded, the second answers
      {"\x1E", false, 0, 2},
      {std::string("\x00\x00\x12", 3), false, 1, 2},
      {"", true, -1, 21},                // 7 checks × 3 attempts without an answer
  };
  TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Pos]\nModeName=" + sim.Path());
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  for (const auto& c : cases) {
    sim.SetPaperAnswer(c.Answer);
    sim.SetSilent(c.Silent);
    sim.ClearReceived();
    EXPECT_EQ(Api.zelPosPrinterPaperStatus(), c.Result);
    TBytes expected;
    for (int i = 0; i < c.Queries; ++i) expected = expected + B({0x10, 0x04, 0x04});
    EXPECT_EQ(Got(sim, expected), expected);
  }
  EXPECT_NE(LogText().find("zelPosPrinterPaperStatus -1"), std::string::npos);
}

TEST_F(TExports, LabelProbingFindsThePrinterOnCom3) {
  TLabelPrinterSim silent6, silent4, label3, untouched2;
  for (auto* s : {&silent6, &silent4, &label3, &untouched2}) ASSERT_TRUE(s->Start());
  silent6.SetSilent(true);
  silent4.SetSilent(true);
  label3.SetStatusByte(0x11);
  Load(PortsFor({{6, silent6.Path()}, {4, silent4.Path()}, {3, label3.Path()}, {2, untouched2.Path()}}));
  EXPECT_EQ(Api.zelLabelPrinterOpen(), 1);
  const TBytes query = B({0x1B, 0x1B, 0x53});
  EXPECT_EQ(Got(silent6, query), query);
  EXPECT_EQ(Got(silent4, query), query);
  EXPECT_EQ(Got(label3, query), query);
  EXPECT_EQ(Api.zelLabelPrinterStatus(), 1);  // 0x11: out of paper wins over label waiting
  label3.SetStatusByte(0x20);
  EXPECT_EQ(Api.zelLabelPrinterStatus(), 7);
  EXPECT_TRUE(untouched2.Received().empty());
  EXPECT_NE(LogText().find("] >> zelLabelPrinterOpen \r\n"), std::string::npos);
  // Opening again goes straight to the port that answered.
  silent6.ClearReceived();
  EXPECT_EQ(Api.zelLabelPrinterOpen(), 1);
  EXPECT_NE(LogText().find("] >> zelLabelPrinterOpen COM3\r\n"), std::string::npos);
  EXPECT_TRUE(silent6.Received().empty());
}

TEST_F(TExports, LabelProbingWithoutAnswerFails) {
  TLabelPrinterSim silent;
  ASSERT_TRUE(silent.Start());
  silent.SetSilent(true);
  Load(PortsFor({{1, silent.Path()}}));
  EXPECT_EQ(Api.zelLabelPrinterOpen(), 0);
  EXPECT_EQ(Api.zelLabelPrinterStatus(), -1);
  EXPECT_EQ(Api.zelLabelPrinterWrite("x", 1), 0);
}

TEST_F(TExports, LabelStatusFrameSplitAndAfterGarbage) {
  zel::platform::TTtyPort printer;
  ASSERT_TRUE(printer.CreatePseudo());
  Load("[Label]\nModeName=" + printer.PeerPath());
  ASSERT_EQ(Api.zelLabelPrinterOpen(), 1);
  // Each status export asks twice; the responder answers the first query in two pieces after garbage and
  // leaves the second unanswered, so the first result stands.
  std::thread responder([&] {
    uint8_t buf[64];
    int got = 0;
    while (got < 3 && printer.Read(buf, sizeof buf, kWait) > 0) got += 3;
    printer.Write(std::string("\x05zzSTAT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    printer.Write(std::string("US:\x04", 4));
  });
  EXPECT_EQ(Api.zelLabelPrinterStatus(), 4);
  responder.join();
}

TEST_F(TExports, LabelRawExchangeAndBitmaps) {
  TLabelPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Label]\nModeName=" + sim.Path());
  EXPECT_EQ(Api.zelLabelPrinterWrite("\x1D\x65", 2), 0);  // closed: nothing is sent
  uint8_t buf[64] = {};
  EXPECT_EQ(Api.zelLabelPrinterRead(buf, sizeof buf, 20), -1);
  ASSERT_EQ(Api.zelLabelPrinterOpen(), 1);
  ASSERT_EQ(Api.zelLabelPrinterOpen(), 1);  // closes and reopens the same device
  ASSERT_EQ(Api.zelLabelPrinterWrite("\x1D\x65", 2), 1);
  EXPECT_EQ(Api.zelLabelPrinterRead(buf, sizeof buf, kWait), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "_V1.2");
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(Api.zelLabelPrinterRead(buf, sizeof buf, kWait), 5);  // read again: the same reply
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "_V1.2");
  EXPECT_EQ(Api.zelLabelPrinterRead(buf, 0, kWait), 5);
  EXPECT_EQ(Got(sim, B({0x1D, 0x65})), B({0x1D, 0x65}));
  sim.ClearReceived();

  const TBytes locat = B({0x1B, 0x1C, 0x6C, 0x6F, 0x63, 0x61, 0x74, 0x0D, 0x0A});
  const uint8_t raster[] = {0x01, 0x80, 0xFF, 0x00};
  EXPECT_EQ(Api.zelLabelPrinterBitmapData(16, 2, raster, 5), 0);  // one byte more than 2 rows of 2
  EXPECT_EQ(Api.zelLabelPrinterBitmapData(16, 2, raster, 4), 1);
  TBytes expected = B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0x80, 0xFF, 0x00}) + locat;
  EXPECT_EQ(Got(sim, expected), expected);

  WritePng(Tmp / "l.png", 10, 2, [](int x, int y) { return x == y; });
  EXPECT_EQ(Api.zelLabelPrinterBitmapPath((Tmp / "nothere.png").c_str()), -2);
  EXPECT_EQ(Api.zelLabelPrinterBitmapPathA((Tmp / "l.png").c_str()), 1);
  std::u16string wide;
  for (char c : (Tmp / "l.png").string()) wide += static_cast<char16_t>(c);
  EXPECT_EQ(Api.zelLabelPrinterBitmapPathW(wide.c_str()), 1);
  TBytes image = B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x40, 0x00}) + locat;
  expected = expected + image + image;
  EXPECT_EQ(Got(sim, expected), expected);
  std::ifstream png(Tmp / "l.png", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Api.zelLabelPrinterBitmapStream(file.data(), static_cast<int32_t>(file.size())), 1);
  EXPECT_EQ(Api.zelLabelPrinterBitmapStream("junk", 4), 0);
  expected = expected + image;
  EXPECT_EQ(Got(sim, expected), expected);
  std::string log = LogText();
  std::string missing = (Tmp / "nothere.png").string();
  EXPECT_NE(log.find("] >> zelLabelPrinterBitmapPath ddd" + missing + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("] >> zelLabelPrinterBitmapPath " + missing + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("zelLabelPrinterBitmapPath res16"), std::string::npos);
  EXPECT_NE(log.find("zelLabelPrinterBitmapData 111  4 5"), std::string::npos);
  EXPECT_NE(log.find("zelLabelPrinterRead 5"), std::string::npos);
}

TEST_F(TExports, LongWritesAreSplitNotCut) {
  TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Pos]\nModeName=" + sim.Path());
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  std::string data(70000, 'A');
  for (size_t i = 0; i < data.size(); i += 1000) data[i] = 'B';
  EXPECT_EQ(Api.zelPosPrinterWrite(data.data(), static_cast<int32_t>(data.size())), 1);
  EXPECT_EQ(Got(sim, B(data)), B(data));
}

TEST_F(TExports, UsbDevicesAndTheChoiceOfEachLink) {
  TReceiptPrinterSim pos;
  TLabelPrinterSim label;
  zel::sim::TUsbIdentity posId, labelId;
  posId.SysfsRoot = labelId.SysfsRoot = (Tmp / "sys").string();
  posId.Name = "lp0";
  posId.ProductId = 0x7007;
  labelId.Name = "lp1";
  labelId.ProductId = 0x7008;
  fs::create_directories(Tmp / "sys");
  ASSERT_TRUE(label.Start(labelId));
  ASSERT_TRUE(pos.Start(posId));
  Load("");
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  ASSERT_EQ(Api.zelLabelPrinterOpen(), 1);
  EXPECT_EQ(Api.zelPosPrinterCutPaper(), 1);
  EXPECT_EQ(Api.zelLabelPrinterStatus(), 0);
  EXPECT_EQ(Got(pos, B({0x1D, 0x56, 0x01})), B({0x1D, 0x56, 0x01}));
  EXPECT_EQ(Got(label, B({0x1B, 0x1B, 0x53, 0x1B, 0x1B, 0x53})), B({0x1B, 0x1B, 0x53, 0x1B, 0x1B, 0x53}));

  const std::string text = pos.Path() + "\r\n" + label.Path();
  std::vector<char> buf(text.size(), 'Z');
  EXPECT_EQ(Api.zelPrinterGetUsbDevs(buf.data(), static_cast<int32_t>(buf.size())), -1);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(text.size(), 'Z'));
  buf.assign(text.size() + 1, 'Z');
  EXPECT_EQ(Api.zelPrinterGetUsbDevs(buf.data(), static_cast<int32_t>(buf.size())), static_cast<int32_t>(text.size()));
  EXPECT_STREQ(buf.data(), text.c_str());
  Api.ApplicationProcessMessages();
}

TEST_F(TExports, LoadTimeSequenceWithoutUsbDevices) {
  Tmp.Write("ZELTempLog/2000_01_01.txt", "old\r\n");
  Tmp.Write("ZELTempLog/notes.txt", "kept\r\n");
  Load("");
  EXPECT_FALSE(fs::exists(Tmp / "ZELTempLog/2000_01_01.txt"));  // cleaned up when loaded
  EXPECT_TRUE(fs::exists(Tmp / "ZELTempLog/notes.txt"));
  // Discovery at load, and once more for each link, which finds the shared list still empty.
  std::string log = LogText();
  size_t runs = 0;
  for (size_t p = log.find("] >> usbGetDevice1\r\n"); p != std::string::npos; p = log.find("] >> usbGetDevice1\r\n", p + 1)) ++runs;
  EXPECT_EQ(runs, 3u);
  const size_t second = log.find("] >> usbGetDevice2:0\r\n"), third = log.find("] >> usbGetDevice3:28\r\n");
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(second, third);
  EXPECT_NE(log.find("FindUSBLabelDevs List:"), std::string::npos);
  char buf[64];
  EXPECT_EQ(Api.zelPrinterGetUsbDevs(buf, sizeof buf), -1);
  EXPECT_EQ(Api.zelPosPrinterOpen(), 0);
  EXPECT_NE(LogText().find("zelPosPrinterOpen 0"), std::string::npos);
}

TEST_F(TExports, FirmwareOverTheSerialPort) {
  TLabelPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Label]\nModeName=COM3\nBaudRate=115200\n" + PortsFor({{3, sim.Path()}}));
  ASSERT_EQ(Api.zelLabelPrinterOpen(), 1);
  std::string firmware(1025, '\0');
  for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<char>(i * 13 + 1);
  Tmp.Write("fw.bin", firmware);
  g_reports.clear();
  EXPECT_EQ(Api.zelLabelPrinterProgramsUp((Tmp / "fw.bin").c_str(), OnProgress), 1);
  EXPECT_EQ(g_reports, (std::vector<TReport>{{0, 0, 5}, {0, 1, 5}, {0, 2, 5}, {0, 3, 5}, {0, 3, 5}, {0, 4, 5}, {1, 5, 5}}));
  EXPECT_EQ(sim.FirmwareCount(), 1);
  EXPECT_EQ(sim.FirmwareName(), "Tarnwell_Printer.bin");
  EXPECT_EQ(sim.Firmware(), B(firmware));
  EXPECT_EQ(Api.zelLabelPrinterStatus(), 0);  // back on the printer at its own speed
}

TEST_F(TExports, FirmwareOverUsbGoesToTheLoaderDevice) {
  TReceiptPrinterSim sim;
  zel::sim::TUsbIdentity id;
  id.SysfsRoot = (Tmp / "sys").string();
  fs::create_directories(Tmp / "sys");
  ASSERT_TRUE(sim.Start(id));
  Load("");
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  Tmp.Write("empty.bin", "");
  g_reports.clear();
  EXPECT_EQ(Api.zelPosPrinterProgramsUp((Tmp / "empty.bin").c_str(), OnProgress), 1);
  EXPECT_EQ(g_reports, (std::vector<TReport>{{0, 0, 3}, {0, 1, 3}, {0, 1, 3}, {0, 2, 3}, {1, 3, 3}}));
  EXPECT_EQ(sim.FirmwareCount(), 1);
  EXPECT_TRUE(sim.Firmware().empty());
  EXPECT_EQ(Api.zelPosPrinterCutPaper(), 1);  // the link is back on the printer itself
}

TEST_F(TExports, FontUpload) {
  TReceiptPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Pos]\nModeName=" + sim.Path());
  ASSERT_EQ(Api.zelPosPrinterOpen(), 1);
  std::string font(2049, '\0');
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>(i % 251);
  Tmp.Write("font.bin", font);
  g_reports.clear();
  EXPECT_EQ(Api.zelPosPrinterFontUp((Tmp / "font.bin").c_str(), OnProgress), 1);
  EXPECT_EQ(g_reports, (std::vector<TReport>{{0, 0, 3}, {0, 2, 3}, {0, 3, 3}, {1, 4, 3}}));
  EXPECT_EQ(sim.FontBlocks(), 2);
  TBytes expected = B(font);
  expected.resize(4096, 0xFF);
  EXPECT_EQ(sim.Font(), expected);
  g_reports.clear();
  EXPECT_EQ(Api.zelPosPrinterFontUp((Tmp / "nofont.bin").c_str(), OnProgress), 0);
  EXPECT_EQ(g_reports, (std::vector<TReport>{{-2, 0, 0}}));
}

TEST_F(TExports, FirmwareToAPrinterThatNeverAnswersEndsAfterItsRetries) {
  TLabelPrinterSim sim;
  ASSERT_TRUE(sim.Start());
  Load("[Label]\nModeName=COM3\n" + PortsFor({{3, sim.Path()}}));
  ASSERT_EQ(Api.zelLabelPrinterOpen(), 1);
  sim.SetSilent(true);
  Tmp.Write("fw.bin", std::string(3000, 'f'));
  g_reports.clear();
  EXPECT_EQ(Api.zelLabelPrinterProgramsUp((Tmp / "fw.bin").c_str(), OnProgress), 0);
  EXPECT_EQ(g_reports, (std::vector<TReport>{{0, 0, 6}, {-1, 0, 6}}));
  TBytes expected = B({0x1D, 0x75, 0x55, 0xAA});
  for (int i = 0; i < 6; ++i) expected = expected + B("1");  // the start command and its 5 retries
  EXPECT_EQ(Got(sim, expected), expected);
}
