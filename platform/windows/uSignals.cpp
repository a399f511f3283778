// The console's control events as the stop request: Ctrl+C, Ctrl+Break, the console window closed, the user
// logging off and the system shutting down end the program in order, as SIGTERM and SIGINT do on Linux. The
// handler runs on a thread of the system's; it posts the stop to the main loop and, for the events after which
// the system ends the process as soon as the handler returns (close, logoff, shutdown), waits until the program
// has stopped (this watch is destroyed) or the system's grace is nearly spent. Windows has no upgrade signal.
#include "platform/uSignals.h"

#include <windows.h>

#include <mutex>

#include "platform/uMainLoop.h"

namespace zel::platform {

namespace {

struct TWatchState {
  TMainLoop& Loop;
  std::function<void()> OnExit;
};

std::mutex g_lock;
TWatchState* g_watch = nullptr;
// Set once the watch is gone, that is, the program has stopped. Made once and never closed: a handler may still
// wait on it while the watch goes away.
HANDLE g_stopped = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  {
    std::lock_guard lk(g_lock);
    if (!g_watch) return FALSE;
    auto* w = g_watch;
    w->Loop.Post([w] {
      if (w->OnExit) w->OnExit();
    });
  }
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system allows about five seconds after these before it ends the process.
    WaitForSingleObject(g_stopped, 4500);
  }
  return TRUE;
}

}  // namespace

struct TSignalWatch::TImpl : TWatchState {};

TSignalWatch::TSignalWatch(TMainLoop& loop, std::function<void()> onExit, std::function<void()> /*onUpgradeCheck*/)
    : FImpl(std::make_unique<TImpl>(TImpl{{loop, std::move(onExit)}})) {
  std::lock_guard lk(g_lock);
  if (!g_stopped) g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(g_stopped);
  g_watch = FImpl.get();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TSignalWatch::~TSignalWatch() {
  std::lock_guard lk(g_lock);
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_watch = nullptr;
  SetEvent(g_stopped);
}

}  // namespace zel::platform
