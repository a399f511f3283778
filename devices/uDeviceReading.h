// Reading the terminal's devices into DeviceData: the weighing module, the label printer and the receipt
// printer. The agent reads a device when Config.ini lacks its data; the collector always reads all three.
#pragma once
#include <memory>
#include <string>

#include "common/uIniFile.h"
#include "devices/uDeviceData.h"
#include "platform/uDriveMap.h"

namespace zel {

class TZELCS1;
class TLabPrtClass;
class TPosPrtClass;

// The values of one opened device into DeviceData, in the device's reading order. The gravity values are
// converted with GravityText, which throws for an answer that is not a whole number (an empty one included).
void ReadScaleData(TZELCS1& scale);
void ReadLabelPrinterData(TLabPrtClass& printer);
void ReadReceiptPrinterData(TPosPrtClass& printer);

// The device's non-empty DeviceData values into Config.ini, in the file's key order.
void WriteScaleData(TIniFile& ini);
void WriteLabelPrinterData(TIniFile& ini);
void WriteReceiptPrinterData(TIniFile& ini);

// Opens each device for its own read only; no device stays open after a read returns, also when it throws.
class TTerminalDeviceReader final : public TDeviceReader {
 public:
  // `ports` maps the module's port name; the scale library is loaded from `libFolder`.
  TTerminalDeviceReader(platform::TPortMap ports, std::string libFolder);
  void ReadScale(TIniFile& ini) override;
  void ReadLabelPrinter(TIniFile& ini) override;
  void ReadReceiptPrinter(TIniFile& ini) override;

 private:
  platform::TPortMap FPorts;
  std::string FLibFolder;
};

// The reader of the agent: the scale library beside the program.
std::unique_ptr<TDeviceReader> CreateDeviceReader(const platform::TPortMap& ports);

}  // namespace zel
