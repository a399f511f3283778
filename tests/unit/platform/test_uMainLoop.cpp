// The main loop: posting order, invoke-and-wait from other threads, timers, quitting.
#include "platform/uMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zel::platform;

TEST(MainLoop, PostInvokeAndTimersRunOnTheLoopThread) {
  TMainLoop loop;
  // Written on the loop thread, read by the worker: atomic so the hand-over is ordered.
  std::atomic<std::thread::id> loopId{};
  std::vector<int> order;
  std::atomic<int> ticks{0};
  std::thread worker([&] {
    while (loopId.load() == std::thread::id{}) std::this_thread::yield();
    loop.Post([&] { order.push_back(1); });
    loop.Post([&] { order.push_back(2); });
    int answer = 0;
    EXPECT_TRUE(loop.Invoke([&] {
      EXPECT_TRUE(loop.IsLoopThread());
      answer = 42;
    }));
    EXPECT_EQ(answer, 42);
    EXPECT_THROW(loop.Invoke([] { throw std::runtime_error("x"); }), std::runtime_error);
    auto id = loop.AddTimer(std::chrono::milliseconds(1), std::chrono::milliseconds(5), [&] { ++ticks; });
    while (ticks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop.CancelTimer(id);
    loop.Quit();
  });
  loop.Post([&] { loopId = std::this_thread::get_id(); });
  loop.Run();
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_GE(ticks.load(), 3);
  // After the loop has ended, Invoke from another thread refuses instead of hanging.
  bool ran = false;
  std::thread late([&] { EXPECT_FALSE(loop.Invoke([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
}
