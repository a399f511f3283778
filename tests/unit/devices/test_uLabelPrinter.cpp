// The label printer client against scripted exports: the commands it sends and how it decodes the answers.
#include "devices/uLabelPrinter.h"

#include <gtest/gtest.h>

#include "devices/ulabelPrinterLink.h"
#include "tests/unit/devices/uFakePrinterSdk.h"

namespace zel {
namespace {

using test::FakeLabel;

std::string S(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kPrintedLines = S({0x1B, 0x1C, 0x26, 0x20}) + "V1 getval \"print_lines\"\r\n";
const std::string kPrintLevel = S({0x1B, 0x1C, 0x26, 0x20}) + "V1 getval \"paper_voltage\"\r\n";
const std::string kPrintSpeed = S({0x1B, 0x1C, 0x26, 0x20}) + "V1 getkey\r\n" + S({0x01, 0xCA, 0x00, 0x02});
const std::string kDensity = S({0x1B, 0x1B, 0x4B});
const std::string kVersion = S({0x1D, 0x65});

class LabelClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeLabel().Reset();
    PrintedLength = 0;
  }
};

TEST_F(LabelClientTest, CommandBytes) {
  EXPECT_EQ(kPrintedLines.size(), 29u);
  EXPECT_EQ(kPrintLevel.size(), 31u);
  EXPECT_EQ(kPrintSpeed.size(), 19u);
  TLabPrtClass c;
  c.getPrintmileage();
  c.getPrintLevel();
  c.getPrintSpeed();
  c.getPrinterConc();
  c.getVersion();
  c.PaperSkip();
  c.PaperOut();
  c.PaperStudy();
  c.PrintTestPaper();
  std::vector<std::string> want = {kPrintedLines,
                                   kPrintLevel,
                                   kPrintSpeed,
                                   kDensity,
                                   kVersion,
                                   S({0x1B, 0x1C}) + "locat\r\n",
                                   S({0x1B, 0x1C}) + "feed" + S({0x00, 0x16}) + "\r\n",
                                   S({0x1B, 0x1C}) + "learn\r\n",
                                   S({0x1B, 0x1C}) + "print_test\r\n"};
  EXPECT_EQ(FakeLabel().Writes, want);
}

TEST_F(LabelClientTest, PrintedLengthAnswers) {
  struct {
    const char* Name;
    std::string Answer;
    bool Answered;
    const char* Mileage;
  } rows[] = {
      {"8000 lines", "LINS:" + S({0x00, 0x00, 0x1F, 0x40}), true, "100.0"},
      {"tag after other text", "xyLINS:" + S({0x00, 0x00, 0x0F, 0xA0}) + "\r\n", true, "50.0"},
      {"rounded half away from zero", "LINS:" + S({0x00, 0x00, 0x00, 0x04}), true, "0.1"},
      {"under a twentieth", "LINS:" + S({0x00, 0x00, 0x00, 0x03}), true, "0.0"},
      {"large counter", "LINS:" + S({0x00, 0x98, 0x96, 0x80}), true, "125000.0"},
      {"eight bytes only", "LINS:" + S({0x00, 0x00, 0x1F}), true, "-1"},
      {"no tag", "COUNT:" + S({0x00, 0x00, 0x1F, 0x40}), true, "-1"},
      {"tag after the first NUL", S({0x00}) + "LINS:" + S({0x00, 0x00, 0x1F, 0x40}), true, "-1"},
      {"no answer", "", false, "-1"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.Name);
    FakeLabel().Reset();
    if (r.Answered) FakeLabel().Answers[kPrintedLines] = r.Answer;
    TLabPrtClass c;
    EXPECT_EQ(c.getPrintmileage(), r.Mileage);
    EXPECT_EQ(FakeLabel().Calls.back(), "Read 100 200");
  }
}

TEST_F(LabelClientTest, PrinterNumReadsTheCounterOnce) {
  FakeLabel().Answers[kPrintedLines] = "LINS:" + S({0x00, 0x00, 0x1F, 0x40});
  TLabPrtClass c;
  EXPECT_EQ(c.PrinterNum(), 1);
  EXPECT_DOUBLE_EQ(PrintedLength, 1.0);
  EXPECT_EQ(c.PrinterNum(), 1);
  EXPECT_EQ(FakeLabel().Writes.size(), 1u);
}

TEST_F(LabelClientTest, PrinterNumGivesUpAfterFourAttempts) {
  FakeLabel().Answers[kPrintedLines] = "LINS:" + S({0x00, 0x00});  // too short
  TLabPrtClass c;
  EXPECT_EQ(c.PrinterNum(), 0);
  EXPECT_EQ(FakeLabel().Writes.size(), 4u);
}

TEST_F(LabelClientTest, SpeedLevelAndDensityAnswers) {
  struct {
    std::string Answer;
    const char* Speed;
  } speeds[] = {{S({0x3C, 0x00}), "0"}, {S({0x5A, 0x00}), "1"}, {S({0x78, 0x0D}), "2"}, {S({0x96, 0x00}), "3"},
                {S({0x64, 0x00}), ""},  {S({0x78}), ""}};
  for (auto& r : speeds) {
    FakeLabel().Answers[kPrintSpeed] = r.Answer;
    EXPECT_EQ(TLabPrtClass().getPrintSpeed(), r.Speed) << int(uint8_t(r.Answer[0]));
  }
  struct {
    std::string Answer;
    const char* Level;
  } levels[] = {{"24.1V", "24.1V"}, {std::string("12\0zz", 5), "12"}, {"7", ""}};
  for (auto& r : levels) {
    FakeLabel().Answers[kPrintLevel] = r.Answer;
    EXPECT_EQ(TLabPrtClass().getPrintLevel(), r.Level) << r.Answer;
  }
  struct {
    std::string Answer;
    const char* Conc;
  } densities[] = {{"0", "0"}, {"3\r\n", "3"}, {"5", "5"}, {"6", ""}, {"x", ""}};
  for (auto& r : densities) {
    FakeLabel().Answers[kDensity] = r.Answer;
    EXPECT_EQ(TLabPrtClass().getPrinterConc(), r.Conc) << r.Answer;
  }
  FakeLabel().Answers.clear();
  TLabPrtClass silent;
  EXPECT_EQ(silent.getPrintSpeed(), "");
  EXPECT_EQ(silent.getPrintLevel(), "");
  EXPECT_EQ(silent.getPrinterConc(), "");
}

TEST_F(LabelClientTest, VersionIsCachedOnlyWhenAnswered) {
  TLabPrtClass c;
  FakeLabel().Answers[kVersion] = "V1.2";
  EXPECT_EQ(c.getVersion(), "");
  FakeLabel().Answers[kVersion] = std::string("_V1.2\0junk", 10);
  EXPECT_EQ(c.getVersion(), "V1.2");
  EXPECT_EQ(c.getVersion(), "V1.2");
  EXPECT_EQ(FakeLabel().Writes.size(), 2u);
  EXPECT_EQ(FakeLabel().Calls.back(), "Read 2000 100");
}

TEST_F(LabelClientTest, StateTexts) {
  const char* texts[] = {"未连接", "正常", "打印机缺纸", "请取标签", "开盖", "高温", "定位异常", "忙", "未知异常", "未知异常"};
  TLabPrtClass c;
  for (int code = -1; code <= 8; ++code) {
    FakeLabel().StatusResult = code;
    EXPECT_EQ(c.ReadStatus(), code);
    EXPECT_EQ(c.getPrintStateInfo(), texts[code + 1]) << code;
  }
}

TEST_F(LabelClientTest, PaperPositionAndConcentration) {
  TLabPrtClass c;
  c.PaperOutPosAndConcentration(9, 3);
  c.PaperOutPosAndConcentration(7, 3);
  c.PaperOutPosAndConcentration(70, 0x105);
  EXPECT_EQ(FakeLabel().Writes[0], S({0x1D, 0x46, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x1B, 0x45, 0x03}));
  EXPECT_EQ(FakeLabel().Writes[1], S({0x1D, 0x46, 0x04, 0x00, 0x02, 0x01, 0x0A, 0x00, 0x1B, 0x1B, 0x45, 0x03}));
  EXPECT_EQ(FakeLabel().Writes[2], S({0x1D, 0x46, 0x04, 0x00, 0x02, 0x00, 0x31, 0x00, 0x1B, 0x1B, 0x45, 0x05}));
}

TEST_F(LabelClientTest, ImagesAreTurnedAndKeptForReprinting) {
  TLabPrtClass c;
  EXPECT_FALSE(c.ESCPrinterBmp(1, 2, 0, 0, {0x01, 0x80}));  // not open
  EXPECT_TRUE(FakeLabel().Writes.empty());
  EXPECT_TRUE(c.ResPrinterBmp());  // nothing to reprint
  ASSERT_TRUE(c.open());
  EXPECT_TRUE(c.ESCPrinterBmp(1, 2, 5, 5, {0x01, 0x80}));
  const std::string tail = S({0x1B, 0x1C}) + "locat\r\n";
  EXPECT_EQ(FakeLabel().Writes.back(), S({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x80}) + tail);
  EXPECT_DOUBLE_EQ(PrintedLength, 0.002);
  EXPECT_TRUE(c.isPrintLast());

  EXPECT_TRUE(c.ESCPrinterBmp(2, 2, 0, 0, {0x01, 0x02, 0x03, 0x04}));
  std::string raster2 = S({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0x20, 0xC0, 0x40, 0x80}) + tail;
  EXPECT_EQ(FakeLabel().Writes.back(), raster2);
  EXPECT_TRUE(c.ResPrinterBmp());
  EXPECT_EQ(FakeLabel().Writes.back(), raster2);

  size_t writes = FakeLabel().Writes.size();
  EXPECT_FALSE(c.ESCPrinterBmp(2, 2, 0, 0, {0x01, 0x02, 0x03}));  // fewer bytes than W × H
  EXPECT_FALSE(c.ESCPrinterBmp(1, 1, 0, 0, {}));
  EXPECT_EQ(FakeLabel().Writes.size(), writes);

  PrintedLength = -1;  // a counter marked unknown is left alone
  EXPECT_TRUE(c.ESCPrinterBmp(1, 2, 0, 0, {0x01, 0x80}));
  EXPECT_EQ(PrintedLength, -1);

  FakeLabel().WriteResult = 0;
  EXPECT_FALSE(c.ESCPrinterBmp(2, 2, 0, 0, {0x11, 0x22, 0x33, 0x44}));
  EXPECT_TRUE(c.ResPrinterBmp() == false);
  EXPECT_EQ(FakeLabel().Writes.back(), S({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x80}) + tail);
}

TEST_F(LabelClientTest, OpenAndClose) {
  TLabPrtClass c;
  FakeLabel().OpenResult = 0;
  EXPECT_FALSE(c.open());
  FakeLabel().OpenResult = 1;
  EXPECT_TRUE(c.open());
  EXPECT_TRUE(c.open());  // already open: the printer is not asked again
  EXPECT_EQ(FakeLabel().Calls, (std::vector<std::string>{"Open", "Open"}));
  c.close();
  EXPECT_FALSE(c.isOpen());
  EXPECT_EQ(FakeLabel().Calls.back(), "Close");
}

TEST_F(LabelClientTest, WrappersRefuseEmptyWritesAndSizeReads) {
  EXPECT_FALSE(LabelPrinterWrite({}, 100));
  EXPECT_TRUE(FakeLabel().Calls.empty());
  std::vector<uint8_t> data = {1, 2, 3};
  EXPECT_FALSE(LabelPrinterRead(data, 100));  // time-out
  EXPECT_TRUE(data.empty());
  FakeLabel().Answers[S({0x10})] = "abc";
  EXPECT_TRUE(LabelPrinterWrite({0x10}, 100));
  EXPECT_TRUE(LabelPrinterRead(data, 100));
  EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
}

}  // namespace
}  // namespace zel
