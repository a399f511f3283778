// Waiting on condition variables; no wait here polls.
#include "core/uWaiting.h"

namespace zel {

void TDoneSignal::Set() {
  {
    std::lock_guard lk(FLock);
    FDone = true;
  }
  FCv.notify_all();
}

bool TDoneSignal::IsSet() {
  std::lock_guard lk(FLock);
  return FDone;
}

void TDoneSignal::Wait() {
  std::unique_lock lk(FLock);
  FCv.wait(lk, [this] { return FDone; });
}

bool TDoneSignal::Wait(std::stop_token stop) {
  std::unique_lock lk(FLock);
  return FCv.wait(lk, stop, [this] { return FDone; });
}

bool TDoneSignal::WaitFor(std::chrono::milliseconds span) {
  std::unique_lock lk(FLock);
  return FCv.wait_for(lk, span, [this] { return FDone; });
}

void TWakeSignal::Notify() {
  {
    std::lock_guard lk(FLock);
    FPending = true;
  }
  FCv.notify_one();
}

bool TWakeSignal::Wait(std::stop_token stop) {
  std::unique_lock lk(FLock);
  FCv.wait(lk, stop, [this] { return FPending; });
  if (!FPending) return false;
  FPending = false;
  return true;
}

bool SleepFor(std::chrono::milliseconds span, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  cv.wait_for(lk, stop, span, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace zel
