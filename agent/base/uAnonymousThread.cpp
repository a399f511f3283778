// Closure thread with a stop request and an interruptible sleep.
#include "agent/base/uAnonymousThread.h"

namespace zel {

TAnonymousThread::TAnonymousThread(TProc proc) : FProc(std::move(proc)) {}

TAnonymousThread::~TAnonymousThread() {
  Terminate();
  WaitFor();
}

void TAnonymousThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] { FProc(*this); });
}

void TAnonymousThread::Terminate() {
  FStop.request_stop();
  std::lock_guard lk(FSleepLock);
  FSleepCv.notify_all();
}

void TAnonymousThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

bool TAnonymousThread::Sleep(std::chrono::milliseconds d) {
  std::unique_lock lk(FSleepLock);
  auto tok = FStop.get_token();
  FSleepCv.wait_for(lk, tok, d, [] { return false; });
  return !tok.stop_requested();
}

}  // namespace zel
