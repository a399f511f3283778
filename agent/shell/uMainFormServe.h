// The agent's skeleton: single-instance guard, folder tree, process-wide objects created and destroyed in a
// fixed order, the serial-number check, the tray stand-in and the signals that stand in for its menu.
#pragma once
#include <atomic>
#include <memory>
#include <stop_token>
#include <string>

#include "agent/base/uUpgradeWatch.h"
#include "common/uAgentSettings.h"
#include "common/uAppVersion.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"

namespace zel {

class TLogClass;
class TDeviceReader;
class TParamInfoClass;
class TEquipInfoClass;
class TNetworkInfoClass;
class THttpOpenApi;
class TOrdExutClass;
class TCloudServiceClass;
class TOpenApiAdapter;
class TTerminalInfoAdapter;
class TMqttAdapter;
class TfrmMemu;
namespace mqtt {
class TMQTT;
}
namespace platform {
class TDisplay;
class TSoundVolume;
}  // namespace platform

inline constexpr const char* kInstanceMutexName = "MORV_ZEL_WinCloudService_Mutex";
// The program's icon, beside the executable.
inline constexpr const char* kTrayIconFile = "ZelWinCloudService.png";

// The agent's exit code when the weighing module gave no serial number: a failure, so that the service
// manager starts it again after its pause and the device is read once more (the module may have been busy).
inline constexpr int kExitNoSerialNumber = 3;

// True when another instance holds the single-instance lock; otherwise this process now holds it until it ends.
bool IsAppRunning();

class TFormMainServe {
 public:
  // `appPath`: the program folder (ends with '/'); `settings` are the loaded Agent.ini.
  TFormMainServe(platform::TMainLoop& loop, platform::TUserInterface& ui, std::string appPath,
                 TAgentSettings settings);
  ~TFormMainServe();

  // Start-up: InitClasses, the serial-number check, the tray icon and the cloud session switched on.
  // Asks the loop to quit when the agent cannot run. Throws only when the folder tree cannot be made.
  void FormCreate();
  // Shutdown: hides the tray icon and runs FreeClasses. Safe to call twice.
  void FormDestroy();
  // The tray menu's version row (SIGUSR1 without a desktop).
  void UpgradeCheckRequested();
  // Mouse-down on the tray icon, any button, at `at` (the cursor): the menu opens with its panel's lower-right
  // corner there.
  void TrayIcon1MouseDown(platform::TPoint at);
  // The menu's exit, confirmed: the tray icon hidden and the loop asked to end; EndAfterLoop then runs
  // FreeClasses and ends every instance of the program, this one included.
  void ExitRequested();
  // After the loop: the menu's exit as above, else FormDestroy.
  void EndAfterLoop();
  TfrmMemu* Menu() { return FMenu.get(); }
  // True once FormCreate found no serial number and asked the loop to end.
  bool NoSerialNumber() const { return FNoSerialNumber; }

  void InitClasses();
  void FreeClasses();

 private:
  platform::TMainLoop& FLoop;
  platform::TUserInterface& FUi;
  std::string FAppPath;
  TAgentSettings FSettings;
  bool FNoSerialNumber = false;
  platform::TMainLoop::TTimerId FLoopTick = 0;
  void StartLoopTick();
  std::unique_ptr<TLogClass> FLog;
  // The agent's shutdown: HTTP exchanges and probes in progress end at once when it is requested.
  std::stop_source FStop;
  std::unique_ptr<TParamInfoClass> FParamInfo;
  std::unique_ptr<TEquipInfoClass> FEquipInfo;
  std::unique_ptr<TNetworkInfoClass> FNetworkInfo;
  std::unique_ptr<TTerminalInfoAdapter> FInfoPort;
  std::unique_ptr<TUpgradeWatch> FUpgradeWatch;  // before FOpenApi: the heartbeat hook reaches it
  std::unique_ptr<THttpOpenApi> FOpenApi;
  std::unique_ptr<TOpenApiAdapter> FOpenApiPort;
  std::unique_ptr<platform::TDisplay> FDisplay;
  std::unique_ptr<platform::TSoundVolume> FSound;
  std::unique_ptr<TOrdExutClass> FOrdExut;
  std::unique_ptr<mqtt::TMQTT> FMqtt;
  std::unique_ptr<TMqttAdapter> FMqttPort;
  std::unique_ptr<TCloudServiceClass> FCloudService;
  std::unique_ptr<TfrmMemu> FMenu;
  bool FFreed = false;
  bool FExitAll = false;
};

// The whole program: returns the process exit code.
int RunAgent();

}  // namespace zel
