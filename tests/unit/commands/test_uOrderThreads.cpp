// Command threads: concurrency, the bound, the waiting line and an orderly shutdown.
#include "agent/commands/uOrderThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <vector>

using namespace zel;
using namespace std::chrono_literals;

namespace {

// A gate the jobs wait at until the test opens it (or the stop token fires).
struct TGate {
  std::mutex M;
  std::condition_variable_any Cv;
  bool Open = false;
  void Wait(std::stop_token st) {
    std::unique_lock lk(M);
    Cv.wait(lk, st, [&] { return Open; });
  }
  void Release() {
    std::lock_guard lk(M);
    Open = true;
    Cv.notify_all();
  }
};

TEST(OrderThreads, TwoJobsRunAtTheSameTime) {
  TOrderThreads t;
  std::latch both(2);
  std::atomic<int> met{0};
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(t.Start([&](std::stop_token) {
      both.arrive_and_wait();  // returns only when the other job is running too
      ++met;
    }), TOrderThreads::TStartResult::Started);
  ASSERT_TRUE(t.WaitIdle(10s));
  EXPECT_EQ(met, 2);
}

TEST(OrderThreads, BoundAndWaitingLine) {
  TOrderThreads t({/*MaxRunning=*/2, /*MaxWaiting=*/2});
  TGate gate;
  std::atomic<int> now{0}, most{0}, done{0};
  auto job = [&](std::stop_token st) {
    int n = ++now;
    for (int m = most; n > m && !most.compare_exchange_weak(m, n);) {
    }
    gate.Wait(st);
    --now;
    ++done;
  };
  EXPECT_EQ(t.Start(job), TOrderThreads::TStartResult::Started);
  EXPECT_EQ(t.Start(job), TOrderThreads::TStartResult::Started);
  EXPECT_EQ(t.Start(job), TOrderThreads::TStartResult::Queued);
  EXPECT_EQ(t.Start(job), TOrderThreads::TStartResult::Queued);
  EXPECT_EQ(t.Start(job), TOrderThreads::TStartResult::Full);
  EXPECT_EQ(t.Running(), 2u);
  EXPECT_EQ(t.Waiting(), 2u);
  gate.Release();
  ASSERT_TRUE(t.WaitIdle(10s));
  EXPECT_EQ(done, 4);
  EXPECT_LE(most, 2);
  // Finished threads are joined: new work starts again.
  EXPECT_EQ(t.Start([](std::stop_token) {}), TOrderThreads::TStartResult::Started);
  ASSERT_TRUE(t.WaitIdle(10s));
}

TEST(OrderThreads, WaitingJobsStartInTheOrderTheyCame) {
  TOrderThreads t({1, 8});
  TGate gate;
  std::vector<int> order;  // one thread at a time touches it
  t.Start([&](std::stop_token st) { gate.Wait(st); order.push_back(0); });
  for (int i = 1; i <= 4; ++i) t.Start([&, i](std::stop_token) { order.push_back(i); });
  gate.Release();
  ASSERT_TRUE(t.WaitIdle(10s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OrderThreads, ShutdownStopsRunningJobsDropsWaitingOnesAndRefusesNewOnes) {
  TOrderThreads t({1, 4});
  std::atomic<bool> sawStop{false};
  std::atomic<bool> waitingRan{false};
  std::latch running(1);
  ASSERT_EQ(t.Start([&](std::stop_token st) {
    running.count_down();
    TGate never;
    never.Wait(st);  // ends only through the stop request
    sawStop = st.stop_requested();
  }), TOrderThreads::TStartResult::Started);
  ASSERT_EQ(t.Start([&](std::stop_token) { waitingRan = true; }), TOrderThreads::TStartResult::Queued);
  running.wait();
  t.Shutdown();
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(waitingRan);
  EXPECT_TRUE(t.Closed());
  EXPECT_EQ(t.Running(), 0u);
  EXPECT_EQ(t.Start([](std::stop_token) {}), TOrderThreads::TStartResult::Closed);
}

TEST(OrderThreads, AJobThatThrowsDoesNotTakeItsThreadDown) {
  TOrderThreads t({1, 4});
  std::atomic<bool> secondRan{false};
  t.Start([](std::stop_token) { throw std::runtime_error("boom"); });
  t.Start([&](std::stop_token) { secondRan = true; });
  ASSERT_TRUE(t.WaitIdle(10s));
  EXPECT_TRUE(secondRan);
}

TEST(OrderThreads, DestructionWaitsForRunningJobs) {
  std::atomic<bool> finished{false};
  {
    TOrderThreads t;
    std::latch started(1);
    t.Start([&](std::stop_token) {
      started.count_down();
      std::this_thread::sleep_for(50ms);  // ignores the stop request, as a blocking call would
      finished = true;
    });
    started.wait();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
