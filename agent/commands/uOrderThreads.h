// Command threads: every command runs apart from the MQTT client's threads, at most a fixed number at once,
// the rest waiting in order; shutdown refuses new work, asks running commands to stop and waits for them.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zel {

class TOrderThreads {
 public:
  using TJob = std::function<void(std::stop_token)>;

  struct TLimits {
    // Commands that run at the same time. Commands may block for minutes (downloads, installers), so the
    // bound is generous; it only keeps a flood from the cloud from creating threads without end.
    size_t MaxRunning = 16;
    // Commands that wait for a free thread; beyond this a command is refused.
    size_t MaxWaiting = 64;
  };

  enum class TStartResult { Started, Queued, Full, Closed };

  TOrderThreads();
  explicit TOrderThreads(TLimits limits);
  // Shutdown().
  ~TOrderThreads();
  TOrderThreads(const TOrderThreads&) = delete;
  TOrderThreads& operator=(const TOrderThreads&) = delete;

  // Runs `job` on a thread of its own when fewer than MaxRunning run, else queues it. Thread-safe; never
  // blocks on a running job. The job gets the stop token that shutdown triggers. An exception escaping a job
  // is swallowed (jobs catch their own).
  TStartResult Start(TJob job);

  // Refuses new jobs, drops the waiting ones and asks the running ones to stop; does not wait.
  // Answers the number of waiting jobs dropped.
  size_t RequestStop();
  // RequestStop, then waits until every thread has ended. Must not be called from a job.
  void Shutdown();

  bool Closed() const;
  std::stop_token StopToken() const { return FStop.get_token(); }
  // Jobs running and waiting right now.
  size_t Running() const;
  size_t Waiting() const;
  // Waits until no job runs or waits, at most `limit`; true when idle. For tests and orderly hand-overs.
  bool WaitIdle(std::chrono::milliseconds limit);

 private:
  struct TWorker {
    std::thread Thread;
    bool Finished = false;
  };
  void WorkerLoop(TWorker* self, TJob first);
  void JoinFinished(std::unique_lock<std::mutex>& lk);

  const TLimits FLimits;
  std::stop_source FStop;
  mutable std::mutex FLock;
  std::condition_variable FIdle;
  bool FClosed = false;
  size_t FActive = 0;
  std::deque<TJob> FWaiting;
  std::list<TWorker> FWorkers;
};

}  // namespace zel
