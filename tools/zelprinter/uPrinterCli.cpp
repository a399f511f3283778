// Command line of zelprinter.
#include "tools/zelprinter/uPrinterCli.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/uText.h"

namespace zel::zelprinter {
namespace {

const std::vector<std::string> kVerbs = {"list", "status", "text", "qr", "code128", "image",
                                         "cut", "drawer", "firmware", "font"};
const std::vector<std::string> kNeedArgument = {"text", "qr", "code128", "image", "firmware", "font"};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

int Number(const std::string& option, const std::string& value, int lo, int hi) {
  auto n = TryStrToInt<int>(value);
  if (!n || *n < lo || *n > hi)
    throw std::invalid_argument(option + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return *n;
}

}  // namespace

std::string Usage() {
  return "usage: zelprinter COMMAND [ARGUMENT] [OPTIONS]\n"
         "Runs in the folder that holds zelprintersdkconfig.ini (printer ports) and ZELTempLog (its log).\n"
         "\n"
         "commands:\n"
         "  list                 list the USB printers found\n"
         "  status               state of the printer (--printer label|receipt)\n"
         "  text TEXT            print a line of text on the receipt printer\n"
         "  qr TEXT              print a QR code on the receipt printer\n"
         "  code128 DATA         print a Code 128 barcode on the receipt printer\n"
         "  image FILE           print a picture (BMP, PNG, JPEG, GIF) (--printer label|receipt)\n"
         "  cut                  cut the receipt paper\n"
         "  drawer               open the cash drawer\n"
         "  firmware FILE        load new firmware (--printer label|receipt)\n"
         "  font FILE            load a font into the receipt printer\n"
         "\n"
         "options:\n"
         "  --printer label|receipt   which printer (default receipt)\n"
         "  --align left|center|right\n"
         "  --bold\n"
         "  --size HxW            character size factors 0-15, e.g. 1x1 for double\n"
         "  --qr-size N           QR module size in dots (default 6)\n"
         "  --qr-level L|M|Q|H    QR error correction (default M)\n"
         "  --set A|B|C           Code 128 code set (default B)\n"
         "  --height N            barcode height in dots 1-255 (default 80)\n"
         "  --width N             barcode module width 2-6 (default 2)\n"
         "  --hri N               barcode text: 0 none, 1 above, 2 below, 3 both (default 2)\n"
         "  --feed N              lines fed after printing (default 3)\n"
         "\n"
         "exit codes: 0 done, 1 the printer did not do it, 2 wrong command line, 3 printer not found,\n"
         "            4 file not found\n";
}

TCliCommand ParseCommandLine(const std::vector<std::string>& args) {
  TCliCommand c;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
        return args[++i];
      };
      if (a == "-h" || a == "--help" || a == "help") {
        c.Help = true;
      } else if (a == "--printer") {
        std::string v = value();
        if (v == "label") c.Printer = TPrinter::Label;
        else if (v == "receipt") c.Printer = TPrinter::Receipt;
        else throw std::invalid_argument("--printer is label or receipt");
      } else if (a == "--align") {
        c.Align = value();
        if (c.Align != "left" && c.Align != "center" && c.Align != "right")
          throw std::invalid_argument("--align is left, center or right");
      } else if (a == "--bold") {
        c.Bold = true;
      } else if (a == "--size") {
        std::string v = value();
        auto x = v.find('x');
        if (x == std::string::npos) throw std::invalid_argument("--size is HxW, e.g. 1x1");
        c.SizeHeight = Number("--size", v.substr(0, x), 0, 15);
        c.SizeWidth = Number("--size", v.substr(x + 1), 0, 15);
        c.SizeGiven = true;
      } else if (a == "--qr-size") {
        c.QrSize = Number(a, value(), 1, 16);
      } else if (a == "--qr-level") {
        std::string v = value();
        const std::string levels = "LMQH";
        if (v.size() != 1 || levels.find(v[0]) == std::string::npos)
          throw std::invalid_argument("--qr-level is L, M, Q or H");
        c.QrLevel = static_cast<int>(levels.find(v[0]));
      } else if (a == "--set") {
        c.CodeSet = value();
        if (c.CodeSet != "A" && c.CodeSet != "B" && c.CodeSet != "C")
          throw std::invalid_argument("--set is A, B or C");
      } else if (a == "--height") {
        c.BarHeight = Number(a, value(), 1, 255);
      } else if (a == "--width") {
        c.BarWidth = Number(a, value(), 2, 6);
      } else if (a == "--hri") {
        c.Hri = Number(a, value(), 0, 3);
      } else if (a == "--feed") {
        c.Feed = Number(a, value(), 0, 255);
      } else if (a.rfind("--", 0) == 0) {
        throw std::invalid_argument("unknown option " + a);
      } else if (c.Verb.empty()) {
        if (!Contains(kVerbs, a)) throw std::invalid_argument("unknown command " + a);
        c.Verb = a;
      } else if (c.Argument.empty() && Contains(kNeedArgument, c.Verb)) {
        c.Argument = a;
      } else {
        throw std::invalid_argument("unexpected argument " + a);
      }
    }
    if (!c.Help && c.Verb.empty()) throw std::invalid_argument("no command given");
    if (!c.Help && Contains(kNeedArgument, c.Verb) && c.Argument.empty())
      throw std::invalid_argument(c.Verb + " needs " + (c.Verb == "text" || c.Verb == "qr" ? "a text" :
                                                        c.Verb == "code128" ? "the data" : "a file"));
    if (c.Verb == "font" && c.Printer == TPrinter::Label) throw std::invalid_argument("only the receipt printer takes fonts");
    if ((c.Verb == "text" || c.Verb == "qr" || c.Verb == "code128" || c.Verb == "cut" || c.Verb == "drawer") &&
        c.Printer == TPrinter::Label)
      throw std::invalid_argument(c.Verb + " is a receipt printer command");
  } catch (const std::invalid_argument& e) {
    c.Error = e.what();
  }
  return c;
}

std::string LabelStatusText(int code) {
  switch (code) {
    case -1: return "no answer (not connected?)";
    case 0: return "ready";
    case 1: return "out of paper";
    case 2: return "label waiting to be taken";
    case 3: return "cover open";
    case 4: return "print head too hot";
    case 5: return "label positioning error";
    case 6: return "busy";
    default: return "other fault";
  }
}

std::string PaperStatusText(int code) {
  return code == 1 ? "paper present" : code == 0 ? "paper near end or out" : "no answer (not connected?)";
}

std::string ProgressBar(int step, int total, int width) {
  int pct = total > 0 ? std::clamp(step * 100 / total, 0, 100) : 0;
  int filled = width * pct / 100;
  char tail[64];
  std::snprintf(tail, sizeof tail, "] %3d%%  step %d of %d", pct, std::min(step, std::max(total, 0)), std::max(total, 0));
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') + tail;
}

std::string UploadFailureText(int status) {
  switch (status) {
    case -1: return "the printer did not answer (is it connected and switched on?)";
    case -2: return "file not found";
    case -3: return "the file cannot be read";
    case -4: return "the end of the transfer could not be sent";
    case -5: return "the closing block could not be sent";
    case -6: return "the end command could not be sent";
    default: return "failed";
  }
}

}  // namespace zel::zelprinter
