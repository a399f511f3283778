// GLib's main context run from the asio main loop, so that GTK and the agent's loop are one loop on one thread.
#pragma once
#include <memory>

namespace zel::platform {

class TMainLoop;

// While it lives, GLib's default context (GTK's events, D-Bus replies, GLib time-outs) is iterated by `loop`:
// GLib's descriptors are watched through one epoll set the loop waits on, its time-outs through a loop timer,
// so nothing runs while nothing happens. One pump per loop level: a modal dialog's nested loop starts its own.
// Create, use and destroy on the loop thread.
class TGlibPump {
 public:
  explicit TGlibPump(TMainLoop& loop);
  ~TGlibPump();
  TGlibPump(const TGlibPump&) = delete;
  TGlibPump& operator=(const TGlibPump&) = delete;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
};

}  // namespace zel::platform
