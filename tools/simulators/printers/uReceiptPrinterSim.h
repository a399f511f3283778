// The receipt printer simulator: answers DLE EOT 4 with its paper byte, GS I A with its version, DC2 "F"
// with "OK" and each font block with its first ten bytes; skips over raster, QR and barcode payloads so that
// their bytes are never taken for queries; runs the firmware loader.
#pragma once
#include <atomic>
#include <string>

#include "tools/simulators/printers/uPrinterSim.h"

namespace zel::sim {

class TReceiptPrinterSim : public TPrinterSim {
 public:
  ~TReceiptPrinterSim() override { Stop(); }

  // Answer to DLE EOT 4 (default the single byte 12: paper present).
  void SetPaperAnswer(const std::string& answer);
  void SetVersion(const std::string& v);
  // Font blocks whose sum does not match are not echoed; when `echo` is false none is.
  void SetEchoFontBlocks(bool echo) { FEchoFont = echo; }
  TBytes Font() const;  // data of the font blocks received, in order
  int FontBlocks() const { return FFontBlocks.load(); }
  int PaperQueries() const { return FPaperQueries.load(); }

 protected:
  size_t Consume(const uint8_t* in, size_t length, std::string& reply) override;

 private:
  std::atomic<bool> FEchoFont{true};
  std::atomic<int> FFontBlocks{0};
  std::atomic<int> FPaperQueries{0};
  mutable std::mutex FDataLock;
  std::string FVersion = "P_V2.01";
  std::string FPaper = "\x12";
  TBytes FFont;
};

}  // namespace zel::sim
