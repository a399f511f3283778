// The collector's run.
#include "collector/uFormMain.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/uAgentSettings.h"
#include "common/uGloFldDef.h"
#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"
#include "devices/uDeviceReading.h"
#include "devices/uLabelPrinter.h"
#include "devices/uPosPrinter.h"
#include "devices/uScaleCs.h"
#include "platform/uCodePage.h"
#include "platform/uOsProcess.h"

namespace zel {

TFormMain::TFormMain(std::string appPath, platform::TPortMap ports)
    : FAppPath(std::move(appPath)), FPorts(std::move(ports)), FStartTick(std::chrono::steady_clock::now()) {}

TFormMain::~TFormMain() { FormDestroy(); }

void TFormMain::FormCreate() {
  FStartTick = std::chrono::steady_clock::now();
  InitCollectorFolderPaths(FAppPath);
  FLog = std::make_unique<TLogClass>(ServiceLogPath);
  TLogClass::Install(FLog.get());
  TLogClass::WriteLogln(std::string("程序启动! 当前APP版本:") + CollectorVersion);

  FScale = std::make_unique<TZELCS1>(FPorts, FAppPath);
  SetCurrentScale(FScale.get());
  FPosPrt = std::make_unique<TPosPrtClass>();
  FLabPrt = std::make_unique<TLabPrtClass>();

  LoadOutSideDeviceData();
}

void TFormMain::LoadOutSideDeviceData() {
  SafeRun("LoadOutSideDeviceData: ", [&] {
    TIniFile ini(ConfigFile);
    TLogClass::WriteLogln("从串口中获取数据保存到Config");

    FScale->Open(true);
    if (FScale->isOpen())
      ReadScaleData(*FScale);
    else
      TLogClass::WriteLogln("称重传感器打开失败！");
    FScale->Close();
    WriteScaleData(ini);

    FPosPrt->Open();
    if (FPosPrt->isOpen())
      ReadReceiptPrinterData(*FPosPrt);
    else
      TLogClass::WriteLogln("小票打印机打开失败！");
    FPosPrt->Close();
    WriteReceiptPrinterData(ini);

    FLabPrt->open();
    if (FLabPrt->isOpen())
      ReadLabelPrinterData(*FLabPrt);
    else
      TLogClass::WriteLogln("标签打印机打开失败！");
    FLabPrt->close();
    WriteLabelPrinterData(ini);

    LogDeviceSummary();
  });
}

void TFormMain::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  double seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStartTick).count() /
      1000.0;
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, "耗时：%.2f 秒", seconds);
  TLogClass::WriteLogln(elapsed);

  SetCurrentScale(nullptr);
  FScale.reset();
  FPosPrt.reset();
  FLabPrt.reset();

  TLogClass::WriteLogln("程序退出!");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (FLog) {
    TLogClass::Install(nullptr);
    FLog.reset();  // writes what is still queued
  }
}

int RunCollector() {
  std::string appPath = platform::ExecutableFolder();
  // The agent's settings file, when this folder has one, maps the ports and names the code page; the
  // collector never creates it.
  TAgentSettings settings = TAgentSettings::Load(appPath + "AppFiles/Config/Agent.ini", appPath, /*create=*/false);
  platform::SetAnsiCodePage(settings.CodePage);

  // The scale library stays loaded for the whole run, as it is bound at program start.
  TScalesLib programBinding;
  programBinding.Bind(appPath);

  TFormMain form(appPath, settings.Ports);
  int code = 0;
  try {
    form.FormCreate();
  } catch (const std::exception& e) {
    std::string msg = std::string("TFormMain.FormCreate: ") + e.what();
    std::fprintf(stderr, "%s\n", msg.c_str());
    TLogClass::WriteLogln(msg);
    code = 1;
  }
  form.FormDestroy();
  return code;
}

}  // namespace zel
