// The three device reads and the DeviceData fields and Config.ini keys of each device.
#include "devices/uDeviceReading.h"

#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "devices/uLabelPrinter.h"
#include "devices/uPosPrinter.h"
#include "devices/uScaleCs.h"
#include "platform/uOsProcess.h"

namespace zel {

void ReadScaleData(TZELCS1& scale) {
  TDeviceData& d = DeviceData;
  d.SN = scale.getSNName();
  d.FullValue = scale.ReadFullValue();
  d.FullType = scale.ReadWinCloudFullType();
  d.AdGravity = GravityText(scale.ReadAdjustGravity());
  d.ApGravity = GravityText(scale.ReadApplyGravity());
}

void ReadLabelPrinterData(TLabPrtClass& printer) {
  TDeviceData& d = DeviceData;
  d.LabPrtVersion = printer.getVersion();
  d.LabPrtMileage = printer.getPrintmileage();
  d.LabPrtConc = printer.getPrinterConc();
  d.LabPrtLevel = printer.getPrintLevel();
  d.LabPrtSpeed = printer.getPrintSpeed();
}

void ReadReceiptPrinterData(TPosPrtClass& printer) { DeviceData.PosPrtVersion = printer.GetVer(); }

void WriteScaleData(TIniFile& ini) {
  const TDeviceData& d = DeviceData;
  WriteIfNotEmpty(ini, "ScaleInfo", "ZEL_Scale_MachineNo", d.SN);
  WriteIfNotEmpty(ini, "ScaleInfo", "ZEL_Scale_FullValue", d.FullValue);
  WriteIfNotEmpty(ini, "ScaleInfo", "ZEL_Scale_FullType", d.FullType);
  WriteIfNotEmpty(ini, "ScaleInfo", "ZEL_Scale_AdGravity", d.AdGravity);
  WriteIfNotEmpty(ini, "ScaleInfo", "ZEL_Scale_ApGravity", d.ApGravity);
}

void WriteLabelPrinterData(TIniFile& ini) {
  const TDeviceData& d = DeviceData;
  WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Version", d.LabPrtVersion);
  WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Mileage", d.LabPrtMileage);
  WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Level", d.LabPrtLevel);
  WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Conc", d.LabPrtConc);
  WriteIfNotEmpty(ini, "LabPrtInfo", "ZEL_LabPrt_Speed", d.LabPrtSpeed);
}

void WriteReceiptPrinterData(TIniFile& ini) {
  WriteIfNotEmpty(ini, "PosPrtInfo", "ZEL_PosPrt_Version", DeviceData.PosPrtVersion);
}

TTerminalDeviceReader::TTerminalDeviceReader(platform::TPortMap ports, std::string libFolder)
    : FPorts(std::move(ports)), FLibFolder(std::move(libFolder)) {}

void TTerminalDeviceReader::ReadScale(TIniFile& ini) {
  auto scale = std::make_unique<TZELCS1>(FPorts, FLibFolder);
  SetCurrentScale(scale.get());
  // Close, forget and release the module whatever happens, a failed gravity conversion included.
  struct TRelease {
    std::unique_ptr<TZELCS1>& Scale;
    ~TRelease() {
      Scale->Close();
      SetCurrentScale(nullptr);
      Scale.reset();
    }
  } release{scale};
  scale->Open(true);
  if (scale->isOpen()) {
    ReadScaleData(*scale);
    WriteScaleData(ini);
  } else {
    TLogClass::WriteLogln("称重传感器打开失败！");
  }
}

void TTerminalDeviceReader::ReadLabelPrinter(TIniFile& ini) {
  auto printer = std::make_unique<TLabPrtClass>();
  struct TRelease {
    TLabPrtClass& Printer;
    ~TRelease() { Printer.close(); }
  } release{*printer};
  printer->open();
  if (printer->isOpen()) {
    ReadLabelPrinterData(*printer);
    WriteLabelPrinterData(ini);
  } else {
    TLogClass::WriteLogln("标签打印机打开失败！");
  }
}

void TTerminalDeviceReader::ReadReceiptPrinter(TIniFile& ini) {
  auto printer = std::make_unique<TPosPrtClass>();  // destroying it closes it
  printer->Open();
  if (printer->isOpen()) {
    ReadReceiptPrinterData(*printer);
    WriteReceiptPrinterData(ini);
  } else {
    TLogClass::WriteLogln("小票打印机打开失败！");
  }
  printer->Close();
}

std::unique_ptr<TDeviceReader> CreateDeviceReader(const platform::TPortMap& ports) {
  return std::make_unique<TTerminalDeviceReader>(ports, platform::ExecutableFolder());
}

}  // namespace zel
