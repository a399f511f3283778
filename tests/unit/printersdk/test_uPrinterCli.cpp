// Command line, texts and progress bar of the zelprinter tool.
#include "tools/zelprinter/uPrinterCli.h"

#include <gtest/gtest.h>

using namespace zel::zelprinter;

namespace {
TCliCommand Parse(std::vector<std::string> args) { return ParseCommandLine(args); }
}  // namespace

TEST(PrinterCli, CommandsAndOptions) {
  auto c = Parse({"text", "Hello", "--align", "center", "--bold", "--size", "1x2", "--feed", "0"});
  EXPECT_EQ(c.Error, "");
  EXPECT_EQ(c.Verb, "text");
  EXPECT_EQ(c.Argument, "Hello");
  EXPECT_EQ(c.Align, "center");
  EXPECT_TRUE(c.Bold);
  EXPECT_TRUE(c.SizeGiven);
  EXPECT_EQ(c.SizeHeight, 1);
  EXPECT_EQ(c.SizeWidth, 2);
  EXPECT_EQ(c.Feed, 0);
  c = Parse({"firmware", "/tmp/fw.bin", "--printer", "label"});
  EXPECT_EQ(c.Printer, TPrinter::Label);
  c = Parse({"code128", "12345", "--set", "C", "--height", "100", "--width", "3", "--hri", "0"});
  EXPECT_EQ(c.Error, "");
  EXPECT_EQ(c.CodeSet, "C");
  EXPECT_EQ(c.BarHeight, 100);
  c = Parse({"qr", "abc", "--qr-level", "H", "--qr-size", "8"});
  EXPECT_EQ(c.QrLevel, 3);
  EXPECT_EQ(c.QrSize, 8);
  EXPECT_TRUE(Parse({"--help"}).Help);
}

TEST(PrinterCli, MistakesAreExplained) {
  struct TCase { std::vector<std::string> Args; std::string Error; };
  const TCase cases[] = {
      {{}, "no command given"},
      {{"print"}, "unknown command print"},
      {{"text"}, "text needs a text"},
      {{"image"}, "image needs a file"},
      {{"code128"}, "code128 needs the data"},
      {{"cut", "--printer", "label"}, "cut is a receipt printer command"},
      {{"font", "f.bin", "--printer", "label"}, "only the receipt printer takes fonts"},
      {{"text", "a", "--size", "20x1"}, "--size takes a number from 0 to 15"},
      {{"text", "a", "--size", "2"}, "--size is HxW, e.g. 1x1"},
      {{"code128", "1", "--set", "D"}, "--set is A, B or C"},
      {{"status", "--printer"}, "--printer needs a value"},
      {{"status", "--colour", "red"}, "unknown option --colour"},
      {{"cut", "now"}, "unexpected argument now"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Args).Error, c.Error);
}

TEST(PrinterCli, ProgressBarAndTexts) {
  EXPECT_EQ(ProgressBar(0, 4, 10), "[----------]   0%  step 0 of 4");
  EXPECT_EQ(ProgressBar(2, 4, 10), "[#####-----]  50%  step 2 of 4");
  EXPECT_EQ(ProgressBar(4, 3, 10), "[##########] 100%  step 3 of 3");  // a font's last step may pass the total
  EXPECT_EQ(LabelStatusText(1), "out of paper");
  EXPECT_EQ(LabelStatusText(9), "other fault");
  EXPECT_EQ(PaperStatusText(-1), "no answer (not connected?)");
  EXPECT_EQ(UploadFailureText(-2), "file not found");
}
