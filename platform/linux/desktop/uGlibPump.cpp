// GLib iterations driven by asio: prepare/query before the wait, check/dispatch after it.
#include "platform/linux/desktop/uGlibPump.h"

#include <glib.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/uMainLoop.h"

namespace zel::platform {

struct TGlibPump::TState : std::enable_shared_from_this<TState> {
  explicit TState(TMainLoop& loop)
      : Loop(loop), Ctx(g_main_context_default()), Watch(loop.Context()), Timer(loop.Context()) {
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) throw std::runtime_error("epoll_create1 failed");
    Watch.assign(fd);
    g_main_context_acquire(Ctx);
  }
  ~TState() { g_main_context_release(Ctx); }

  void Start() {
    Hook = Loop.AddTurnHook([w = weak_from_this()] {
      if (auto self = w.lock()) self->Arm();
    });
    Arm();
    // Sources added before the loop's first turn are seen at that turn.
    asio::post(Loop.Context(), [] {});
  }

  // Asks GLib what it waits for and makes the loop wait for the same. Runs after every handler of the loop,
  // since any of them may have added a GLib source or changed a time-out; usually it changes nothing.
  void Arm() {
    if (Stopped || InDispatch) return;
    gboolean ready = g_main_context_prepare(Ctx, &MaxPriority);
    gint timeout = -1;
    if (Fds.empty()) Fds.resize(8);
    for (;;) {
      gint n = g_main_context_query(Ctx, MaxPriority, &timeout, Fds.data(), static_cast<gint>(Fds.size()));
      if (n <= static_cast<gint>(Fds.size())) {
        Used = n;
        break;
      }
      Fds.resize(n);
    }
    SyncWatched();
    auto self = shared_from_this();
    if (ready || timeout == 0) {
      if (!WakePosted) {
        WakePosted = true;
        asio::post(Loop.Context(), [self] {
          self->WakePosted = false;
          self->Wake();
        });
      }
      return;
    }
    if (!WatchPending) {
      WatchPending = true;
      Watch.async_wait(asio::posix::stream_descriptor::wait_read, [self](const std::error_code& ec) {
        self->WatchPending = false;
        if (!ec) self->Wake();
      });
    }
    using TClock = std::chrono::steady_clock;
    if (timeout < 0) {
      if (TimerPending) {
        ++TimerGen;
        TimerPending = false;
        Timer.cancel();
      }
      return;
    }
    auto deadline = TClock::now() + std::chrono::milliseconds(timeout);
    if (TimerPending && std::chrono::abs(deadline - Deadline) < std::chrono::milliseconds(1)) return;
    Deadline = deadline;
    TimerPending = true;
    unsigned gen = ++TimerGen;
    Timer.expires_at(deadline);
    Timer.async_wait([self, gen](const std::error_code& ec) {
      if (ec || gen != self->TimerGen) return;
      self->TimerPending = false;
      self->Wake();
    });
  }

  void Wake() {
    if (Stopped || InDispatch) return;
    g_poll(Fds.data(), static_cast<guint>(Used), 0);
    if (g_main_context_check(Ctx, MaxPriority, Fds.data(), Used)) {
      // A callback may run a nested loop with a pump of its own; this one stays out of it meanwhile.
      InDispatch = true;
      g_main_context_dispatch(Ctx);
      InDispatch = false;
    }
    Arm();
  }

  // The epoll set follows GLib's descriptor list; it rarely changes, so usually nothing is done here.
  void SyncWatched() {
    std::map<int, uint32_t> want;
    for (gint i = 0; i < Used; ++i) {
      uint32_t ev = 0;
      if (Fds[i].events & G_IO_IN) ev |= EPOLLIN;
      if (Fds[i].events & G_IO_OUT) ev |= EPOLLOUT;
      if (Fds[i].events & G_IO_PRI) ev |= EPOLLPRI;
      want[Fds[i].fd] |= ev;
    }
    int ep = Watch.native_handle();
    for (auto it = Watched.begin(); it != Watched.end();) {
      if (!want.count(it->first)) {
        ::epoll_ctl(ep, EPOLL_CTL_DEL, it->first, nullptr);
        it = Watched.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [fd, ev] : want) {
      auto it = Watched.find(fd);
      if (it != Watched.end() && it->second == ev) continue;
      epoll_event e{};
      e.events = ev;
      e.data.fd = fd;
      int op = it == Watched.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
      if (::epoll_ctl(ep, op, fd, &e) == 0) Watched[fd] = ev;
    }
  }

  void Stop() {
    Stopped = true;
    Loop.RemoveTurnHook(Hook);
    std::error_code ec;
    Watch.cancel(ec);
    Timer.cancel();
  }

  TMainLoop& Loop;
  GMainContext* Ctx;
  asio::posix::stream_descriptor Watch;  // the epoll set
  asio::steady_timer Timer;
  std::chrono::steady_clock::time_point Deadline;
  std::vector<GPollFD> Fds;
  gint Used = 0;
  gint MaxPriority = 0;
  std::map<int, uint32_t> Watched;
  TMainLoop::THookId Hook = 0;
  unsigned TimerGen = 0;
  bool WatchPending = false;
  bool TimerPending = false;
  bool WakePosted = false;
  bool InDispatch = false;
  bool Stopped = false;
};

TGlibPump::TGlibPump(TMainLoop& loop) : FState(std::make_shared<TState>(loop)) { FState->Start(); }

TGlibPump::~TGlibPump() { FState->Stop(); }

}  // namespace zel::platform
