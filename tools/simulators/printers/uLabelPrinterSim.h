// The label printer simulator: answers the status query with "STATUS:" + a status byte, the version query
// with "_" + version, the printed-lines query with "LINS:" + a 32-bit big-endian count, and the level, speed
// and density queries; prints rasters (counting their rows as printed lines) and runs the firmware loader.
#pragma once
#include <atomic>
#include <string>

#include "tools/simulators/printers/uPrinterSim.h"

namespace zel::sim {

class TLabelPrinterSim : public TPrinterSim {
 public:
  ~TLabelPrinterSim() override { Stop(); }

  void SetStatusByte(uint8_t status) { FStatus = status; }
  void SetVersion(const std::string& v);
  void SetPrintedLines(int32_t lines) { FLines = lines; }
  int32_t PrintedLines() const { return FLines.load(); }
  void SetLevel(const std::string& level);
  void SetSpeedByte(uint8_t speed) { FSpeed = speed; }
  void SetDensity(char digit) { FDensity = digit; }
  int StatusQueries() const { return FStatusQueries.load(); }
  int Rasters() const { return FRasters.load(); }

 protected:
  size_t Consume(const uint8_t* in, size_t length, std::string& reply) override;

 private:
  std::atomic<uint8_t> FStatus{0x00};
  std::atomic<int32_t> FLines{0};
  std::atomic<uint8_t> FSpeed{0x78};
  std::atomic<char> FDensity{'3'};
  std::atomic<int> FStatusQueries{0};
  std::atomic<int> FRasters{0};
  mutable std::mutex FTextLock;
  std::string FVersion = "V1.2";
  std::string FLevel = "24.0";
};

}  // namespace zel::sim
