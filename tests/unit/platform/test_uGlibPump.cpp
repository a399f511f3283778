// GLib's main context run by the asio main loop: GLib's time-outs and descriptors fire on the loop thread, in
// nested loops (the modal dialogs) too, and nothing of GLib runs once the pump is gone.
#include <gtest/gtest.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <thread>

#include "platform/linux/desktop/uGlibPump.h"
#include "platform/uMainLoop.h"

using namespace zel::platform;
using namespace std::chrono_literals;

namespace {

struct TProbe {
  TMainLoop* Loop;
  std::thread::id Thread;
  int Runs = 0;
};

gboolean CountAndStop(gpointer p) {
  auto* probe = static_cast<TProbe*>(p);
  probe->Thread = std::this_thread::get_id();
  ++probe->Runs;
  probe->Loop->Quit();
  return G_SOURCE_REMOVE;
}

TEST(GlibPump, GlibTimeoutsAndDescriptorsRunOnTheLoopThread) {
  TMainLoop loop;
  TGlibPump pump(loop);
  // A descriptor written from another thread wakes the loop through GLib's watch.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TProbe probe{&loop, {}, 0};
  g_unix_fd_add(fds[0], G_IO_IN, +[](gint, GIOCondition, gpointer p) { return CountAndStop(p); }, &probe);
  std::thread writer([&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); });
  loop.Run();
  writer.join();
  EXPECT_EQ(probe.Runs, 1);
  EXPECT_EQ(probe.Thread, std::this_thread::get_id());
  ::close(fds[0]);
  ::close(fds[1]);

  // A GLib time-out, with asio's own timer beside it.
  TMainLoop second;
  TGlibPump pump2(second);
  TProbe timed{&second, {}, 0};
  bool asioTimer = false;
  second.AddTimer(1ms, 0ms, [&] { asioTimer = true; });
  g_timeout_add(30, &CountAndStop, &timed);
  second.Run();
  EXPECT_EQ(timed.Runs, 1);
  EXPECT_TRUE(asioTimer);
}

TEST(GlibPump, ANestedLoopInsideAGlibCallbackKeepsGlibAndOtherThreadsServed) {
  TMainLoop loop;
  TGlibPump pump(loop);
  struct TState {
    TMainLoop* Loop;
    bool Inner = false;
    bool Invoked = false;
  } st{&loop};
  // The outer GLib callback runs a modal-style nested loop until an inner GLib time-out and a call from
  // another thread have both been served.
  g_timeout_add(1, +[](gpointer p) -> gboolean {
    auto* s = static_cast<TState*>(p);
    g_timeout_add(20, +[](gpointer q) -> gboolean {
      static_cast<TState*>(q)->Inner = true;
      return G_SOURCE_REMOVE;
    }, s);
    std::thread caller([s] { s->Loop->Invoke([s] { s->Invoked = true; }); });
    {
      TGlibPump nested(*s->Loop);
      s->Loop->RunUntil([s] { return s->Inner && s->Invoked; });
    }
    caller.join();
    s->Loop->Quit();
    return G_SOURCE_REMOVE;
  }, &st);
  loop.Run();
  EXPECT_TRUE(st.Inner);
  EXPECT_TRUE(st.Invoked);
}

TEST(GlibPump, NothingOfGlibRunsOnceThePumpIsGone) {
  TMainLoop loop;
  int runs = 0;
  {
    TGlibPump pump(loop);
  }
  g_timeout_add(1, +[](gpointer p) -> gboolean {
    ++*static_cast<int*>(p);
    return G_SOURCE_REMOVE;
  }, &runs);
  // An asio timer well after the GLib time-out ends the loop.
  loop.AddTimer(100ms, 0ms, [&] { loop.Quit(); });
  loop.Run();
  EXPECT_EQ(runs, 0);
  // Leave the default context clean for the other tests.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
