// The technicians' printer tool: command line, texts and the progress bar, kept apart from the calls into
// the printer library so that they can be tested alone.
#pragma once
#include <string>
#include <vector>

namespace zel::zelprinter {

enum class TPrinter { Receipt, Label };

struct TCliCommand {
  std::string Verb;               // list, status, text, qr, code128, image, cut, drawer, firmware, font
  std::string Argument;           // the text, data or file of the verb
  TPrinter Printer = TPrinter::Receipt;
  std::string Align;              // left, center, right; empty = unchanged
  bool Bold = false;
  int SizeHeight = 0, SizeWidth = 0;  // character size factors, 0 = normal
  bool SizeGiven = false;
  int QrSize = 6;
  int QrLevel = 1;                // 0..3 = L, M, Q, H
  std::string CodeSet = "B";
  int BarHeight = 80, BarWidth = 2, Hri = 2;
  int Feed = 3;                   // lines fed after printing
  bool Help = false;
  std::string Error;              // set when the command line is wrong
};

// Parses the arguments after the program name.
TCliCommand ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;   // the printer did not do it
constexpr int kExitUsage = 2;    // wrong command line
constexpr int kExitNoPrinter = 3;
constexpr int kExitNoFile = 4;

std::string LabelStatusText(int code);
std::string PaperStatusText(int code);
// "[##########----------]  50%  step 2 of 4" for a step under way.
std::string ProgressBar(int step, int total, int width = 30);
// What a failure status of an upload means, for a person.
std::string UploadFailureText(int status);

}  // namespace zel::zelprinter
