// ZelGetSerialMsgService, the collector: one run opens the weighing module and both printers, writes their
// data to Config.ini, logs a summary and the time taken, and ends. Without a window on Linux, the form's
// creation and destruction are the program's run and its end.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "platform/uDriveMap.h"

namespace zel {

class TLogClass;
class TZELCS1;
class TPosPrtClass;
class TLabPrtClass;

inline constexpr const char* CollectorVersion = "v1.0.3";

class TFormMain {
 public:
  // `appPath`: the program folder (ends with '/'); the scale library is loaded from it. `ports` maps the
  // module's port name.
  TFormMain(std::string appPath, platform::TPortMap ports);
  ~TFormMain();
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  // The whole run. Throws only when the folders or the log cannot be made; the caller still runs FormDestroy.
  void FormCreate();
  // Elapsed time, release of the devices, the closing line. Safe to call twice.
  void FormDestroy();
  // The collection step; never throws.
  void LoadOutSideDeviceData();

 private:
  std::string FAppPath;
  platform::TPortMap FPorts;
  std::chrono::steady_clock::time_point FStartTick;
  std::unique_ptr<TLogClass> FLog;
  std::unique_ptr<TZELCS1> FScale;
  std::unique_ptr<TPosPrtClass> FPosPrt;
  std::unique_ptr<TLabPrtClass> FLabPrt;
  bool FDestroyed = false;
};

// The program: the settings file (when present) for the port map and code page, the run and its end.
int RunCollector();

}  // namespace zel
