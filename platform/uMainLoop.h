// The UI thread of the agent: one thread runs this loop; other threads post work to it or call onto it and wait.
#pragma once
#include <asio/io_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zel::platform {

class TMainLoop {
 public:
  TMainLoop();
  ~TMainLoop();
  TMainLoop(const TMainLoop&) = delete;
  TMainLoop& operator=(const TMainLoop&) = delete;

  // Runs the loop on the calling thread until Quit. That thread becomes the loop thread.
  void Run();
  // Asks Run to return after the handler in progress; callable from any thread or from a handler.
  void Quit();
  // Runs handlers on the loop thread until `done` answers true or the loop is asked to quit: the nested loop
  // of a modal dialog, during which posts, calls from other threads and timers keep running. Loop thread only.
  void RunUntil(const std::function<bool()>& done);
  bool Quitting() const { return FQuit.load(); }

  // Queues `fn` to run on the loop thread, in posting order. Thread-safe.
  void Post(std::function<void()> fn);
  // Runs `fn` on the loop thread and waits for it; runs inline when called on the loop thread. Exceptions of
  // `fn` reach the caller. Returns false without running `fn` when the loop has ended or ends while waiting.
  bool Invoke(const std::function<void()>& fn);
  bool IsLoopThread() const { return std::this_thread::get_id() == FLoopThread.load(); }

  // Runs `fn` on the loop thread after `delay`, then every `interval` when it is non-zero.
  // Returns a handle; CancelTimer stops it (thread-safe; a run already started completes).
  using TTimerId = unsigned long;
  TTimerId AddTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, std::function<void()> fn);
  void CancelTimer(TTimerId id);

  // `fn` runs on the loop thread after every handler, nested runs included: a foreign event loop sharing the
  // thread (GLib's) sees at once what the handler changed in it. Loop thread only; few hooks, cheap ones.
  using THookId = unsigned long;
  THookId AddTurnHook(std::function<void()> fn);
  void RemoveTurnHook(THookId id);

  asio::io_context& Context() { return FContext; }

 private:
  struct TTimer;
  asio::io_context FContext;
  asio::executor_work_guard<asio::io_context::executor_type> FWork;
  std::atomic<std::thread::id> FLoopThread{};
  std::atomic<bool> FQuit{false};
  std::atomic<bool> FEnded{false};
  std::mutex FTimersLock;
  std::map<TTimerId, std::shared_ptr<TTimer>> FTimers;
  TTimerId FNextTimer = 1;
  void Arm(const std::shared_ptr<TTimer>& t, std::chrono::milliseconds after);
  void RunOne();
  std::vector<std::pair<THookId, std::function<void()>>> FTurnHooks;
  THookId FNextHook = 1;
};

}  // namespace zel::platform
