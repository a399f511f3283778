// A thread that runs a procedure given at construction and hands itself to it, so that a loop can ask whether
// it has been told to stop. Created suspended; the owner starts, stops, waits for and destroys it.
#pragma once
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace zel {

class TAnonymousThread {
 public:
  using TProc = std::function<void(TAnonymousThread&)>;

  // `name` (optional) names the thread (see platform::NameThisThread).
  explicit TAnonymousThread(TProc proc, std::string name = {});
  // Requests the stop and waits for the procedure to return.
  ~TAnonymousThread();
  TAnonymousThread(const TAnonymousThread&) = delete;
  TAnonymousThread& operator=(const TAnonymousThread&) = delete;

  // Lets the thread run; a second call does nothing.
  void Start();
  // True once the owner has asked the thread to stop.
  bool isTerminated() const { return FStop.stop_requested(); }
  // The owner's stop request; thread-safe.
  void Terminate();
  // Waits for the procedure to return (no-op when never started or called from the thread itself).
  void WaitFor();
  std::stop_token StopToken() const { return FStop.get_token(); }

  // Sleeps `d`, waking early on the stop request. Answers false when the thread has been told to stop.
  bool Sleep(std::chrono::milliseconds d);

 private:
  TProc FProc;
  std::string FName;
  std::stop_source FStop;
  std::thread FThread;
};

}  // namespace zel
