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

  void Iterate() {
    if (Stopped) return;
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
    ++Generation;
    auto self = shared_from_this();
    unsigned gen = Generation;
    if (ready || timeout == 0) {
      asio::post(Loop.Context(), [self, gen] { self->Wake(gen); });
      return;
    }
    Watch.async_wait(asio::posix::stream_descriptor::wait_read, [self, gen](const std::error_code& ec) {
      if (!ec) self->Wake(gen);
    });
    if (timeout > 0) {
      Timer.expires_after(std::chrono::milliseconds(timeout));
      Timer.async_wait([self, gen](const std::error_code& ec) {
        if (!ec) self->Wake(gen);
      });
    }
  }

  // One wake per iteration: whichever of the descriptor set and the timer comes first.
  void Wake(unsigned gen) {
    if (Stopped || gen != Generation) return;
    ++Generation;
    std::error_code ec;
    Watch.cancel(ec);
    Timer.cancel();
    g_poll(Fds.data(), static_cast<guint>(Used), 0);
    if (g_main_context_check(Ctx, MaxPriority, Fds.data(), Used)) g_main_context_dispatch(Ctx);
    Iterate();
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
    std::error_code ec;
    Watch.cancel(ec);
    Timer.cancel();
  }

  TMainLoop& Loop;
  GMainContext* Ctx;
  asio::posix::stream_descriptor Watch;  // the epoll set
  asio::steady_timer Timer;
  std::vector<GPollFD> Fds;
  gint Used = 0;
  gint MaxPriority = 0;
  std::map<int, uint32_t> Watched;
  unsigned Generation = 0;
  bool Stopped = false;
};

TGlibPump::TGlibPump(TMainLoop& loop) : FState(std::make_shared<TState>(loop)) { FState->Iterate(); }

TGlibPump::~TGlibPump() { FState->Stop(); }

}  // namespace zel::platform
