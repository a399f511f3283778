// The closure thread: suspended until Start, stop request visible while running, interruptible sleep.
#include "agent/base/uAnonymousThread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zel;

TEST(AnonymousThread, RunsOnlyAfterStartAndSeesTheStopRequest) {
  std::atomic<bool> ran{false}, sawStop{false};
  TAnonymousThread t([&](TAnonymousThread& self) {
    ran = true;
    while (self.Sleep(std::chrono::seconds(30))) {
    }
    sawStop = self.isTerminated();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ran.load());
  t.Start();
  while (!ran) std::this_thread::yield();
  EXPECT_FALSE(t.isTerminated());
  auto start = std::chrono::steady_clock::now();
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(sawStop.load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the sleep must end at the stop";
}

TEST(AnonymousThread, DestroyingANeverStartedThreadIsFine) {
  TAnonymousThread t([](TAnonymousThread&) {});
}
