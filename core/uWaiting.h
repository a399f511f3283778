// Waiting without polling: a one-time "done" signal, a wake signal for workers, and a sleep that a stop request
// ends early.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace zel {

// Set once by the side that finishes, awaited by the side that handed the work over. What the finishing side
// writes before Set() is visible to a waiter after its wait returns true.
class TDoneSignal {
 public:
  void Set();
  bool IsSet();
  void Wait();
  // False when `stop` was requested before the signal was set.
  bool Wait(std::stop_token stop);
  // False when `span` passed before the signal was set.
  bool WaitFor(std::chrono::milliseconds span);

 private:
  std::mutex FLock;
  std::condition_variable_any FCv;
  bool FDone = false;
};

// Wakes a worker when its queue got data; a notification is never lost, spurious wakes are harmless.
class TWakeSignal {
 public:
  void Notify();
  // Waits for a notification; false when `stop` was requested instead.
  bool Wait(std::stop_token stop);

 private:
  std::mutex FLock;
  std::condition_variable_any FCv;
  bool FPending = false;
};

// Sleeps `span`, waking early on a stop request; false when `stop` has been requested.
bool SleepFor(std::chrono::milliseconds span, std::stop_token stop);

}  // namespace zel
