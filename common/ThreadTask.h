// Single-consumer task queue: any thread adds tasks, one worker thread hands them to a handler in arrival order.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/uOsProcess.h"

namespace zel {

// Tasks are owned by the queue while pending and by the handler while it runs; dropped tasks are destroyed.
template <class TTask>
class TThreadTask {
 public:
  using TTaskEvent = std::function<void(TTask&)>;
  using TBurstEvent = std::function<void()>;

  // Starts the worker at once. `onBurstEnd` (optional) runs on the worker whenever the queue has run dry,
  // after the last task of a burst. `startDelay` is a pause the worker takes once before its first task.
  // `name` names the worker thread (see platform::NameThisThread).
  explicit TThreadTask(TTaskEvent onTaskEvent, TBurstEvent onBurstEnd = {},
                       std::chrono::milliseconds startDelay = std::chrono::milliseconds(0), std::string_view name = {})
      : FOnTaskEvent(std::move(onTaskEvent)), FOnBurstEnd(std::move(onBurstEnd)), FStartDelay(startDelay) {
    FWorker = std::thread([this, n = std::string(name)] {
      if (!n.empty()) platform::NameThisThread(n);
      Run();
    });
  }

  // Stops the worker after the task in progress; tasks still pending are dropped unhandled.
  ~TThreadTask() {
    {
      std::lock_guard lk(FLock);
      FStop = true;
      FOnTaskEvent = nullptr;
    }
    FWake.notify_all();
    FWorker.join();
  }

  TThreadTask(const TThreadTask&) = delete;
  TThreadTask& operator=(const TThreadTask&) = delete;

  // Appends a task; answers the number of pending tasks after the append, 0 when it could not be added.
  int AddTask(std::unique_ptr<TTask> task) {
    if (!task) return 0;
    size_t n;
    bool wake;
    {
      std::lock_guard lk(FLock);
      if (FStop) return 0;
      FList.push_back(std::move(task));
      n = FList.size();
      // Only a worker in its long wait needs a wake-up; one that is draining or napping looks by itself.
      wake = FSleeping;
      FSleeping = false;
    }
    if (wake) FWake.notify_one();
    return static_cast<int>(n);
  }

  int getCountTask() const {
    std::lock_guard lk(FLock);
    return static_cast<int>(FList.size());
  }

  // Waits until every task added so far has been handled, at most `limit`. True when the queue ran dry.
  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lk(FLock);
    FWake.notify_all();
    return FIdle.wait_for(lk, limit, [this] { return FList.empty() && !FBusy; });
  }

 private:
  void Run() {
    std::unique_lock lk(FLock);
    if (FStartDelay.count() > 0) FWake.wait_for(lk, FStartDelay, [this] { return FStop.load(); });
    std::deque<std::unique_ptr<TTask>> batch;
    while (!FStop) {
      if (FList.empty()) {
        FIdle.notify_all();
        // A short nap first: during a stream of tasks the producers then never pay for a wake-up.
        if (FWake.wait_for(lk, kNap, [this] { return FStop || !FList.empty(); })) continue;
        FSleeping = true;
        FWake.wait(lk, [this] { return FStop || !FList.empty(); });
        FSleeping = false;
        continue;
      }
      batch.swap(FList);
      FBusy = true;
      TTaskEvent handler = FOnTaskEvent;
      lk.unlock();
      for (auto& t : batch) {
        if (FStop.load(std::memory_order_relaxed)) break;
        if (handler) {
          try {
            handler(*t);
          } catch (...) {
            // A failing task never stops the worker. Nothing is logged: this queue is the log writer's own.
          }
        }
      }
      batch.clear();
      lk.lock();
      if (FList.empty() && FOnBurstEnd && !FStop) {
        lk.unlock();
        try {
          FOnBurstEnd();
        } catch (...) {
          // As above: the log writer's own step has no log to report to.
        }
        lk.lock();
      }
      FBusy = false;
    }
    FIdle.notify_all();
  }

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  std::deque<std::unique_ptr<TTask>> FList;
  TTaskEvent FOnTaskEvent;
  TBurstEvent FOnBurstEnd;
  std::chrono::milliseconds FStartDelay;
  std::atomic<bool> FStop{false};
  bool FBusy = false;
  bool FSleeping = false;  // the worker is in its long wait and must be notified
  static constexpr std::chrono::milliseconds kNap{2};
  std::thread FWorker;
};

}  // namespace zel
