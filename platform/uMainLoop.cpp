// Main loop on asio: posting, synchronous invocation and timers on one thread.
#include "platform/uMainLoop.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <exception>

#include "core/uWaiting.h"

namespace zel::platform {

struct TMainLoop::TTimer {
  explicit TTimer(asio::io_context& c) : Timer(c) {}
  asio::steady_timer Timer;
  std::chrono::milliseconds Interval{0};
  std::function<void()> Fn;
  std::atomic<bool> Cancelled{false};
};

TMainLoop::TMainLoop() : FWork(asio::make_work_guard(FContext)) {}

TMainLoop::~TMainLoop() {
  FEnded = true;
  FContext.stop();
}

void TMainLoop::Run() {
  FLoopThread = std::this_thread::get_id();
  while (!FQuit.load()) {
    FContext.run_one();
  }
  FEnded = true;
  // Handlers still queued are not run, but whoever waits on them through Invoke is released.
  FContext.stop();
  FLoopThread = std::thread::id{};
}

void TMainLoop::Quit() {
  FQuit = true;
  asio::post(FContext, [] {});
}

void TMainLoop::Post(std::function<void()> fn) { asio::post(FContext, std::move(fn)); }

bool TMainLoop::Invoke(const std::function<void()>& fn) {
  if (IsLoopThread()) {
    fn();
    return true;
  }
  if (FEnded.load() || FQuit.load()) return false;
  struct TState {
    TDoneSignal Done;
    std::exception_ptr Error;  // written before Done is set
  };
  auto st = std::make_shared<TState>();
  asio::post(FContext, [st, &fn] {
    try {
      fn();
    } catch (...) {
      st->Error = std::current_exception();
    }
    st->Done.Set();
  });
  // Wake now and then to notice a loop that ended without running the call.
  while (!st->Done.WaitFor(std::chrono::milliseconds(100)))
    if (FEnded.load()) return false;
  if (st->Error) std::rethrow_exception(st->Error);
  return true;
}

TMainLoop::TTimerId TMainLoop::AddTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                                        std::function<void()> fn) {
  auto t = std::make_shared<TTimer>(FContext);
  t->Interval = interval;
  t->Fn = std::move(fn);
  TTimerId id;
  {
    std::lock_guard lk(FTimersLock);
    id = FNextTimer++;
    FTimers[id] = t;
  }
  asio::post(FContext, [this, t, delay] { Arm(t, delay); });
  return id;
}

void TMainLoop::Arm(const std::shared_ptr<TTimer>& t, std::chrono::milliseconds after) {
  if (t->Cancelled) return;
  t->Timer.expires_after(after);
  t->Timer.async_wait([this, t](const std::error_code& ec) {
    if (ec || t->Cancelled) return;
    t->Fn();
    if (t->Interval.count() > 0) Arm(t, t->Interval);
  });
}

void TMainLoop::CancelTimer(TTimerId id) {
  std::shared_ptr<TTimer> t;
  {
    std::lock_guard lk(FTimersLock);
    auto it = FTimers.find(id);
    if (it == FTimers.end()) return;
    t = it->second;
    FTimers.erase(it);
  }
  t->Cancelled = true;
  asio::post(FContext, [t] { t->Timer.cancel(); });
}

}  // namespace zel::platform
