// Bounded command threads with an orderly shutdown.
#include "agent/commands/uOrderThreads.h"

#include <system_error>
#include <vector>

#include "common/uSafeCall.h"
#include "platform/uOsSystem.h"

namespace zel {

TOrderThreads::TOrderThreads() : TOrderThreads(TLimits{}) {}

TOrderThreads::TOrderThreads(TLimits limits) : FLimits(limits) {}

TOrderThreads::~TOrderThreads() { Shutdown(); }

TOrderThreads::TStartResult TOrderThreads::Start(TJob job) {
  std::unique_lock lk(FLock);
  if (FClosed) return TStartResult::Closed;
  JoinFinished(lk);
  if (FActive < FLimits.MaxRunning) {
    auto& w = FWorkers.emplace_back();
    TWorker* self = &w;
    try {
      w.Thread = std::thread([this, self, j = std::move(job)]() mutable { WorkerLoop(self, std::move(j)); });
    } catch (const std::system_error&) {
      // No thread to be had (a limit of the system): the command is refused like one that finds no room,
      // and its slot stays free for later ones.
      FWorkers.pop_back();
      return TStartResult::Full;
    }
    ++FActive;
    return TStartResult::Started;
  }
  if (FWaiting.size() < FLimits.MaxWaiting) {
    FWaiting.push_back(std::move(job));
    return TStartResult::Queued;
  }
  return TStartResult::Full;
}

namespace {
// Gives the allocator's freed pages back when the thread ends, after the thread's other thread-local objects
// (an exchange's connection, its TLS state) were destroyed: it is constructed before them, so it goes last.
struct TReleaseAtThreadEnd {
  ~TReleaseAtThreadEnd() { platform::ReleaseFreeMemory(); }
};
}  // namespace

void TOrderThreads::WorkerLoop(TWorker* self, TJob job) {
  thread_local TReleaseAtThreadEnd release;
  (void)release;
  auto token = FStop.get_token();
  for (;;) {
    // A job handles its own errors; one that escapes is logged and the worker goes on.
    SafeRun("TOrderThreads.WorkerLoop: ", [&] { job(token); });
    job = nullptr;  // release what the job captured before waiting for the lock
    std::lock_guard lk(FLock);
    if (!FClosed && !FWaiting.empty()) {
      job = std::move(FWaiting.front());
      FWaiting.pop_front();
      continue;
    }
    --FActive;
    self->Finished = true;
    FIdle.notify_all();
    break;
  }
  // The thread's heap keeps what the jobs freed (a download's buffers, a synchronisation's replies) for no
  // one once the thread is gone; the system gets it back (TReleaseAtThreadEnd, once its thread-local objects
  // have gone too).
}

// Joins the threads that have finished their last job. Called with the lock held; a finished worker touches
// nothing of ours after marking itself, so joining it under the lock cannot deadlock.
void TOrderThreads::JoinFinished(std::unique_lock<std::mutex>&) {
  for (auto it = FWorkers.begin(); it != FWorkers.end();) {
    if (it->Finished) {
      if (it->Thread.joinable()) it->Thread.join();
      it = FWorkers.erase(it);
    } else {
      ++it;
    }
  }
}

size_t TOrderThreads::RequestStop() {
  size_t dropped;
  {
    std::lock_guard lk(FLock);
    FClosed = true;
    dropped = FWaiting.size();
    FWaiting.clear();
    FIdle.notify_all();
  }
  FStop.request_stop();
  return dropped;
}

void TOrderThreads::Shutdown() {
  RequestStop();
  std::list<TWorker> workers;
  {
    std::lock_guard lk(FLock);
    workers.swap(FWorkers);
  }
  for (auto& w : workers)
    if (w.Thread.joinable() && w.Thread.get_id() != std::this_thread::get_id()) w.Thread.join();
}

bool TOrderThreads::Closed() const {
  std::lock_guard lk(FLock);
  return FClosed;
}

size_t TOrderThreads::Running() const {
  std::lock_guard lk(FLock);
  return FActive;
}

size_t TOrderThreads::Waiting() const {
  std::lock_guard lk(FLock);
  return FWaiting.size();
}

bool TOrderThreads::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lk(FLock);
  return FIdle.wait_for(lk, limit, [this] { return FActive == 0 && FWaiting.empty(); });
}

}  // namespace zel
