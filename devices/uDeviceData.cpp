// The agent's device-data step and the helpers it shares with the collector.
#include "devices/uDeviceData.h"

#include <cstdio>
#include <filesystem>

#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "core/uText.h"

namespace zel {
namespace {

struct TDeviceStep {
  const char* Section;
  const char* DecidingKey;
  const char* TextPresent;
  const char* TextMissing;
  void (TDeviceReader::*Read)(TIniFile&);
  std::initializer_list<std::pair<const char*, std::string TDeviceData::*>> Fields;
};

}  // namespace

void TUnavailableDeviceReader::ReadScale(TIniFile&) { TLogClass::WriteLogln("称重传感器打开失败！"); }
void TUnavailableDeviceReader::ReadLabelPrinter(TIniFile&) { TLogClass::WriteLogln("标签打印机打开失败！"); }
void TUnavailableDeviceReader::ReadReceiptPrinter(TIniFile&) { TLogClass::WriteLogln("小票打印机打开失败！"); }

bool WriteIfNotEmpty(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  if (value.empty()) return false;
  ini.WriteString(section, key, value);
  return true;
}

std::string GravityText(const std::string& moduleAnswer) {
  const int64_t v = StrToInt64(moduleAnswer);
  // In decimal: millionths rounded half away from zero to ten-thousandths. Through a double quotient some
  // halves came out rounded down (9794250 gave 9.7942, 9795050 gave 9.7950).
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const uint64_t tenThousandths = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "",
                static_cast<unsigned long long>(tenThousandths / 10000),
                static_cast<unsigned long long>(tenThousandths % 10000));
  return buf;
}

void LogDeviceSummary() {
  const TDeviceData& d = DeviceData;
  const std::pair<const char*, const std::string*> lines[] = {
      {"SN:", &d.SN},
      {"满重值:", &d.FullValue},
      {"满重等级:", &d.FullType},
      {"校准地重力加速度:", &d.AdGravity},
      {"使用地重力加速度:", &d.ApGravity},
      {"标签打印机版本:", &d.LabPrtVersion},
      {"标签打印机里程:", &d.LabPrtMileage},
      {"标签打印机电平:", &d.LabPrtLevel},
      {"标签打印机浓度:", &d.LabPrtConc},
      {"标签打印机速度:", &d.LabPrtSpeed},
      {"小票打印机版本:", &d.PosPrtVersion},
  };
  for (auto& [label, value] : lines) TLogClass::WriteLogln(std::string(label) + *value);
  TLogClass::WriteLogln("外设数据收集完毕!");
}

void LoadOutSideDeviceData(const std::string& configFile, TDeviceReader& reader) {
  static const TDeviceStep kSteps[] = {
      {"ScaleInfo", "ZEL_Scale_MachineNo", "Config文件存在，SN号存在，加载配置数据",
       "配置文件，称重传感器必要数据缺失！从串口中获取数据", &TDeviceReader::ReadScale,
       {{"ZEL_Scale_MachineNo", &TDeviceData::SN},
        {"ZEL_Scale_FullValue", &TDeviceData::FullValue},
        {"ZEL_Scale_FullType", &TDeviceData::FullType},
        {"ZEL_Scale_AdGravity", &TDeviceData::AdGravity},
        {"ZEL_Scale_ApGravity", &TDeviceData::ApGravity}}},
      {"LabPrtInfo", "ZEL_LabPrt_Version", "Config文件存在，标签版本号存在，加载配置数据",
       "配置文件，标签打印机必要数据缺失！从串口中获取数据", &TDeviceReader::ReadLabelPrinter,
       {{"ZEL_LabPrt_Version", &TDeviceData::LabPrtVersion},
        {"ZEL_LabPrt_Mileage", &TDeviceData::LabPrtMileage},
        {"ZEL_LabPrt_Level", &TDeviceData::LabPrtLevel},
        {"ZEL_LabPrt_Conc", &TDeviceData::LabPrtConc},
        {"ZEL_LabPrt_Speed", &TDeviceData::LabPrtSpeed}}},
      {"PosPrtInfo", "ZEL_PosPrt_Version", "Config文件存在，小票版本号存在，加载配置数据",
       "配置文件，小票打印机必要数据缺失！从串口中获取数据", &TDeviceReader::ReadReceiptPrinter,
       {{"ZEL_PosPrt_Version", &TDeviceData::PosPrtVersion}}},
  };
  try {
    for (const TDeviceStep& step : kSteps) {
      TIniFile ini(configFile);  // each step opens the file on its own
      std::error_code ec;
      bool fileExists = std::filesystem::exists(configFile, ec);
      if (fileExists && !ini.ReadString(step.Section, step.DecidingKey, "").empty()) {
        TLogClass::WriteLogln(step.TextPresent);
        for (auto& [key, field] : step.Fields) DeviceData.*field = ini.ReadString(step.Section, key, "");
      } else {
        TLogClass::WriteLogln(step.TextMissing);
        (reader.*step.Read)(ini);
      }
    }
    LogDeviceSummary();
  } catch (const std::exception& e) {
    TLogClass::WriteLogln(std::string("LoadOutSideDeviceData: ") + e.what());
  }
}

}  // namespace zel
