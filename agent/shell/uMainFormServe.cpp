// Start-up and shutdown of the agent.
#include "agent/shell/uMainFormServe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "agent/base/uSysHelpers.h"
#include "agent/cloud_api/uHttpOpenApi.h"
#include "agent/commands/uOrderExecute.h"
#include "agent/mqtt/MQTT.h"
#include "agent/base/uSysHelpers.h"
#include "agent/shell/uTrayMemu.h"
#include "agent/session/uCloudService.h"
#include "agent/session/uSessionAdapters.h"
#include "agent/terminal_info/uEquipInfo.h"
#include "agent/terminal_info/uNetworkInfo.h"
#include "agent/terminal_info/uParamInfo.h"
#include "common/uGloFldDef.h"
#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "core/uText.h"
#include "devices/uDeviceData.h"
#include "devices/uDeviceReading.h"
#include "platform/uCodePage.h"
#include "platform/uDisplay.h"
#include "platform/uSoundVolume.h"
#include "platform/uOsProcess.h"
#include "platform/uOsSystem.h"
#include "platform/uServiceManager.h"
#include "platform/uSignals.h"

namespace zel {

bool IsAppRunning() { return !platform::AcquireInstanceLock(kInstanceMutexName); }

TFormMainServe::TFormMainServe(platform::TMainLoop& loop, platform::TUserInterface& ui, std::string appPath,
                               TAgentSettings settings)
    : FLoop(loop), FUi(ui), FAppPath(std::move(appPath)), FSettings(std::move(settings)) {}

TFormMainServe::~TFormMainServe() { FormDestroy(); }

void TFormMainServe::InitClasses() {
  // A message or reply of a megabyte must not leave the agent megabytes larger for good.
  platform::KeepHeapsSmall();
  InitFolderPaths(FAppPath, FSettings.Drives);
  FLog = std::make_unique<TLogClass>(AppLogPath);
  TLogClass::Install(FLog.get());
  TLogClass::WriteLogln(std::string("程序启动! 当前APP版本:") + AppVersion);
  for (auto& w : FSettings.Warnings) TLogClass::WriteLogln("Agent.ini: " + w);
  if (auto left = FSettings.DevelopmentValuesLeft(); !left.empty()) {
    std::string names;
    for (auto& n : left) names += (names.empty() ? "" : ", ") + n;
    TLogClass::WriteLogln("Agent.ini: [OpenApi] " + names +
                          " still the development values shipped with the agent; no production cloud accepts "
                          "them: set your cloud's values (docs/operator.md, first step)");
  }

  {
    auto reader = CreateDeviceReader(FSettings.Ports);
    LoadOutSideDeviceData(ConfigFile, *reader);
  }

  FUi.SetTrayVisible(false);  // the tray icon exists from here on, not yet visible

  FParamInfo = std::make_unique<TParamInfoClass>(TParamInfoSources::From(FSettings), FStop.get_token());
  FEquipInfo = std::make_unique<TEquipInfoClass>();
  FNetworkInfo = std::make_unique<TNetworkInfoClass>(TNetworkInfoSources::From(FSettings), FStop.get_token());
  FInfoPort = std::make_unique<TTerminalInfoAdapter>(*FParamInfo, *FEquipInfo, *FNetworkInfo);
  FOpenApi = std::make_unique<THttpOpenApi>(FSettings, FStop.get_token());
  FUpgradeWatch = std::make_unique<TUpgradeWatch>(ConfigPath, AppVersion);
  FInfoPort->OnNetworkChecked = [w = FUpgradeWatch.get()](bool reachable) { w->NetworkChecked(reachable); };
  FOpenApi->OnKeepLiveAccepted = [w = FUpgradeWatch.get()] { w->HeartbeatAccepted(); };
  if (std::string note = FUpgradeWatch->RollbackNote(); !note.empty()) {
    TLogClass::WriteLogln(note);
    FOpenApi->SetNextReplyNote(note, [w = FUpgradeWatch.get()] { w->RollbackNoteDelivered(); });
  }
  FOpenApiPort = std::make_unique<TOpenApiAdapter>(*FOpenApi);
  FDisplay = platform::CreateDisplay();
  FSound = platform::CreateSoundVolume();
  FOrdExut = std::make_unique<TOrdExutClass>(TOrdExutPorts{*FOpenApiPort, *FInfoPort, FLoop, FDisplay.get(),
                                                            FSound.get(), &FSettings.Drives,
                                                            FAppPath + "libzelmira.so", FSettings.AiMaxExpandedBytes});
  FOrdExut->RecoverAiLibrary();
  FOrdExut->Settings.CaFile = FSettings.CaFile;
  FOrdExut->Settings.DriveReserveBytes = FSettings.DriveReserveMB << 20;
  FOrdExut->Settings.PackageCommand = SplitParams(FSettings.PackageCommand);
  FOrdExut->Settings.WallpaperCommand = SplitParams(FSettings.WallpaperCommand);
  FOrdExut->Settings.DefaultWallpaper = FSettings.DefaultWallpaper;
  // The desktop session comes from the service's environment (the package's defaults file).
  for (auto [name, field] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", &FOrdExut->Settings.DesktopSession.BusAddress},
                             std::pair{"ZELORA_DESKTOP_USER", &FOrdExut->Settings.DesktopSession.User}})
    if (const char* v = std::getenv(name)) *field = v;
  FOrdExut->Settings.Ui = &FUi;
  FMqtt = std::make_unique<mqtt::TMQTT>(FLoop, FAppPath + "cache/", FSettings);
  FMqttPort = std::make_unique<TMqttAdapter>(*FMqtt);
  FCloudService = std::make_unique<TCloudServiceClass>(
      TCloudServicePorts{*FOpenApiPort, *FInfoPort, *FMqttPort, *FOrdExut, FLoop});

  TLogClass::WriteLogln("类初始化完毕!");
}

void TFormMainServe::FormCreate() {
  InitClasses();
  if (DeviceData.SN.empty()) {
    FUi.ShowMessage("获取设备SN号失败！服务已退出,请关闭占用称重串口的程序重新打开服务或重新开机");
    TLogClass::WriteLogln("TFormMainServe.FormCreate ： 获取设备SN号失败！程序已退出");
    FNoSerialNumber = true;
    FLoop.Quit();
    return;
  }
  if (FUi.Desktop()) {
    FMenu = std::make_unique<TfrmMemu>(
        FUi, TfrmMemu::TEvents{[this] { UpgradeCheckRequested(); }, [this] { ExitRequested(); }});
    FMenu->FormCreate();
  }
  FUi.SetTrayHint("Zelora终端服务");
  FUi.ShowBalloon("Zelora终端服务", "程序正在后台运行", 1000);
  FUi.SetTrayVisible(true);
  FUi.SetTrayMouseDown([this](platform::TPoint at) { TrayIcon1MouseDown(at); });
  // Before any command can reply: what an earlier run could not deliver goes first.
  FOpenApi->KeepRepliesIn(ReplyQueuePath);
  FCloudService->SetserviceEnable(true);
  StartLoopTick();
  platform::NotifyServiceReady();
}

void TFormMainServe::StartLoopTick() {
  // One timer on the main loop proves that the loop answers: it pets the service manager's watchdog (a loop
  // that hangs is ended and started again) and tells a running rollback watch that this version is alive.
  constexpr std::chrono::milliseconds kHealthTick{5000};
  auto pet = platform::WatchdogPetInterval();
  auto tick = pet.count() > 0 ? std::min(pet, kHealthTick) : kHealthTick;
  FLoopTick = FLoop.AddTimer(std::chrono::milliseconds(0), tick, [w = FUpgradeWatch.get()] {
    platform::PetWatchdog();
    w->LoopAlive();
  });
  // For the watchdog's acceptance test only: the main loop blocks for good after this many seconds.
  if (const char* stall = std::getenv("ZEL_DEBUG_STALL_MAIN_LOOP_AFTER")) {
    const int seconds = TryStrToInt<int>(stall).value_or(0);
    TLogClass::WriteLogln("TFormMainServe: the main loop stalls on purpose in " + std::to_string(seconds) + " s");
    FLoop.AddTimer(std::chrono::seconds(seconds), std::chrono::milliseconds(0), [] {
      TLogClass::WriteLogln("TFormMainServe: the main loop stalls on purpose now");
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
  }
}

void TFormMainServe::TrayIcon1MouseDown(platform::TPoint at) {
  if (!FMenu) return;
  FMenu->Open(at.X, at.Y);
  TLogClass::WriteLogln("当前分辨率：" + std::to_string(FMenu->Width()) + "x" + std::to_string(FMenu->Height()));
  TLogClass::WriteLogln("点击坐标 ：X : " + std::to_string(at.X) + "Y : " + std::to_string(at.Y));
}

void TFormMainServe::ExitRequested() {
  FUi.SetTrayVisible(false);
  // FreeClasses runs once the loop has returned: threads ending meanwhile may still call onto the loop, and
  // such a call must fail at once rather than wait for a loop thread that waits for them.
  FExitAll = true;
  FLoop.Quit();
}

void TFormMainServe::EndAfterLoop() {
  if (!FExitAll) {
    FormDestroy();
    return;
  }
  FreeClasses();
  KillProcessByName(platform::ExecutableName(), 0);
}

void TFormMainServe::UpgradeCheckRequested() {
  // The check may wait for the user and a download: it runs on a command thread, never on the main loop.
  if (FOrdExut) FOrdExut->StartTask([exec = FOrdExut.get()](std::stop_token) { exec->SoftwareUpgrade(true); });
}

void TFormMainServe::FreeClasses() {
  if (FFreed) return;
  FFreed = true;
  platform::NotifyServiceStopping();
  if (FLoopTick) FLoop.CancelTimer(FLoopTick);
  FLoopTick = 0;
  // Exchanges in progress end now, so that each object below waits only for threads that are already ending.
  FStop.request_stop();
  FCloudService.reset();  // loops, MQTT connection, post-connect task; the executor stops taking commands
  FOrdExut.reset();       // waits for the command threads
  FSound.reset();
  FDisplay.reset();
  FInfoPort.reset();
  FParamInfo.reset();
  FEquipInfo.reset();
  FNetworkInfo.reset();
  FOpenApiPort.reset();
  FOpenApi.reset();
  FMqttPort.reset();
  FMqtt.reset();
  FUi.SetTrayMouseDown(nullptr);
  FUi.SetTrayVisible(false);
  if (FLog) {
    TLogClass::WriteLogln("程序终止");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TLogClass::Install(nullptr);
    FLog.reset();  // writes what is still queued
  }
}

void TFormMainServe::FormDestroy() {
  FUi.SetTrayVisible(false);
  FreeClasses();
}

int RunAgent() {
  std::string appPath = platform::ExecutableFolder();
  if (IsAppRunning()) {
    const char* text = "程序正在运行，请勿重复启动！请在桌面右下角小托盘处查看。";
    std::fprintf(stderr, "%s\n", text);
    // On a desktop the operator reads it in a message box; nothing is logged (the log belongs to the first).
    if (TAgentSettings::Load(appPath + "AppFiles/Config/Agent.ini", appPath, /*create=*/false).UiMode != "headless") {
      platform::TMainLoop loop;
      if (auto ui = platform::CreateDesktopUserInterface(loop, {"Zelora终端服务", appPath + kTrayIconFile, nullptr})) {
        loop.Post([&] {
          ui->ShowMessage(text);
          loop.Quit();
        });
        loop.Run();
      }
    }
    return 0;
  }
  TAgentSettings settings =
      TAgentSettings::Load(appPath + "AppFiles/Config/Agent.ini", appPath, /*create=*/true);
  if (!platform::SetAnsiCodePage(settings.CodePage))
    settings.Warnings.push_back("Platform.CodePage: bad value \"" + settings.CodePage + "\", default used");

  platform::TMainLoop loop;
  auto logSink = [](const std::string& t) { TLogClass::WriteLogln(t); };
  platform::THeadlessUserInterface headless({{"Upgrade", settings.UpgradeAnswer}}, logSink);
  std::unique_ptr<platform::TUserInterface> desktop;
  if (settings.UiMode != "headless") {
    desktop = platform::CreateDesktopUserInterface(
        loop, {"Zelora终端服务", appPath + kTrayIconFile, logSink});
    if (!desktop && settings.UiMode == "desktop")
      settings.Warnings.push_back("Ui.Mode: desktop asked for, but no display opens; headless");
  }
  platform::TUserInterface& ui = desktop ? *desktop : headless;
  TFormMainServe form(loop, ui, appPath, settings);
  platform::TSignalWatch signals(loop, [&loop] { loop.Quit(); }, [&form] { form.UpgradeCheckRequested(); });
  int rc = 0;
  // The main window is created inside the loop, as a toolkit would: its messages and dialogs need the loop.
  loop.Post([&] {
    try {
      form.FormCreate();
    } catch (const std::exception& e) {
      std::string msg = std::string("TFormMainServe.FormCreate: ") + e.what();
      std::fprintf(stderr, "%s\n", msg.c_str());
      TLogClass::WriteLogln(msg);
      rc = 1;
      loop.Quit();
    }
  });
  loop.Run();
  form.EndAfterLoop();
  if (rc == 0 && form.NoSerialNumber()) rc = kExitNoSerialNumber;
  return rc;
}

}  // namespace zel
