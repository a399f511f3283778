// TLabPrtClass, the label printer client: query and control commands over raw writes and reads of
// zelprintersdk, and the decoding of the printer's answers into short texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

// The printer's printed-line counter divided by 8000; 0 until read, then grown by each image printed.
// Process-wide, used from one thread.
extern double PrintedLength;

class TLabPrtClass {
 public:
  TLabPrtClass() = default;
  // Does not close the printer: the owner calls close.
  virtual ~TLabPrtClass() = default;
  TLabPrtClass(const TLabPrtClass&) = delete;
  TLabPrtClass& operator=(const TLabPrtClass&) = delete;

  // Opens when not open; answers the open state (true, without touching the printer, when already open).
  bool open();
  void close();
  bool isOpen() const { return FIsOpen; }

  int8_t ReadStatus();
  std::string getPrintStateInfo() const;
  std::string getVersion();
  std::string getPrintmileage();
  std::string getPrintLevel();
  std::string getPrintSpeed();
  std::string getPrinterConc();
  int PrinterNum();

  // Prints H rows of W bytes, turned by 180 degrees; X and Y are not used. False when not open or when
  // `src` holds fewer than W × H bytes.
  bool ESCPrinterBmp(int W, int H, int X, int Y, const std::vector<uint8_t>& src);
  bool ResPrinterBmp();
  bool isPrintLast() const { return !LastDate.empty(); }

  bool PaperSkip();
  bool PaperOut();
  bool PaperStudy();
  bool PrintTestPaper();
  bool PaperOutPosAndConcentration(int pos, int Concentration);

 private:
  std::vector<uint8_t> LastDate;  // the last complete image command, kept for reprinting
  std::string FVersion;
  int8_t FStatusInfo = 0;
  bool FIsOpen = false;
};

}  // namespace zel
