// Device data at start-up: Config.ini first, the devices themselves for what the file lacks.
#pragma once
#include <string>

#include "common/uIniFile.h"

namespace zel {

// Reads one device into DeviceData and writes its non-empty values back with WriteIfNotEmpty.
// Each read opens its device and always closes and releases it before returning.
class TDeviceReader {
 public:
  virtual ~TDeviceReader() = default;
  virtual void ReadScale(TIniFile& ini) = 0;
  virtual void ReadLabelPrinter(TIniFile& ini) = 0;
  virtual void ReadReceiptPrinter(TIniFile& ini) = 0;
};

// A reader for a terminal whose devices cannot be opened: logs each device's failure text.
class TUnavailableDeviceReader final : public TDeviceReader {
 public:
  void ReadScale(TIniFile& ini) override;
  void ReadLabelPrinter(TIniFile& ini) override;
  void ReadReceiptPrinter(TIniFile& ini) override;
};

// Writes the key and answers true when `value` is not empty; otherwise writes nothing and answers false.
bool WriteIfNotEmpty(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value);

// The module answers gravity as a whole number; stored as that number / 1,000,000 with four decimals
// ("%.4f", worked out in decimal, halves away from zero).
// Throws std::invalid_argument ("'<text>' is not a valid integer value") for anything else, "" included.
std::string GravityText(const std::string& moduleAnswer);

// The eleven labelled summary lines and "外设数据收集完毕!".
void LogDeviceSummary();

// The agent's loading of DeviceData from `configFile`, reading devices through `reader` where the file lacks
// their deciding key. Never throws; an error ends it early with a "LoadOutSideDeviceData: " line.
void LoadOutSideDeviceData(const std::string& configFile, TDeviceReader& reader);

}  // namespace zel
