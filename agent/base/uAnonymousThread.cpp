// Closure thread with a stop request and an interruptible sleep.
#include "agent/base/uAnonymousThread.h"

#include "core/uWaiting.h"
#include "platform/uOsProcess.h"

namespace zel {

TAnonymousThread::TAnonymousThread(TProc proc, std::string name) : FProc(std::move(proc)), FName(std::move(name)) {}

TAnonymousThread::~TAnonymousThread() {
  Terminate();
  WaitFor();
}

void TAnonymousThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] {
    if (!FName.empty()) platform::NameThisThread(FName);
    FProc(*this);
  });
}

void TAnonymousThread::Terminate() { FStop.request_stop(); }

void TAnonymousThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

bool TAnonymousThread::Sleep(std::chrono::milliseconds d) { return SleepFor(d, FStop.get_token()); }

}  // namespace zel
