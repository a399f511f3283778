// The agent's skeleton: single-instance guard, folder tree, process-wide objects created and destroyed in a
// fixed order, the serial-number check, the tray stand-in and the signals that stand in for its menu.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "common/uAgentSettings.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"

namespace zel {

class TLogClass;
class TDeviceReader;

inline constexpr const char* AppVersion = "1.0.5";
inline constexpr const char* kInstanceMutexName = "MORV_ZEL_WinCloudService_Mutex";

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
  // The tray menu's version row (SIGUSR1).
  void UpgradeCheckRequested();

  void InitClasses();
  void FreeClasses();

 private:
  platform::TMainLoop& FLoop;
  platform::TUserInterface& FUi;
  std::string FAppPath;
  TAgentSettings FSettings;
  std::unique_ptr<TLogClass> FLog;
  bool FFreed = false;
};

// The whole program: returns the process exit code.
int RunAgent();

}  // namespace zel
