// The task queue: arrival order, burst notification, dropping on destruction.
#include "common/ThreadTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace zel;

TEST(ThreadTask, HandlesTasksInArrivalOrderAndReportsBursts) {
  std::mutex m;
  std::vector<int> seen;
  std::atomic<int> bursts{0};
  {
    TThreadTask<int> q([&](int& v) {
      std::lock_guard lk(m);
      seen.push_back(v);
    }, [&] { ++bursts; });
    for (int i = 0; i < 1000; ++i) EXPECT_GE(q.AddTask(std::make_unique<int>(i)), 1);
    ASSERT_TRUE(q.WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(q.getCountTask(), 0);
  }
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_GE(bursts.load(), 1);
}

TEST(ThreadTask, AFailingTaskDoesNotStopTheWorker) {
  std::atomic<int> handled{0};
  TThreadTask<int> q([&](int& v) {
    ++handled;
    if (v == 1) throw std::runtime_error("boom");
  });
  for (int i = 0; i < 3; ++i) q.AddTask(std::make_unique<int>(i));
  ASSERT_TRUE(q.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(handled.load(), 3);
}

TEST(ThreadTask, DestroyingDropsPendingTasks) {
  std::atomic<int> handled{0};
  {
    // The start delay keeps the worker away while tasks pile up.
    TThreadTask<int> q([&](int&) { ++handled; }, {}, std::chrono::milliseconds(300));
    for (int i = 0; i < 100; ++i) q.AddTask(std::make_unique<int>(i));
    EXPECT_EQ(q.getCountTask(), 100);
    EXPECT_EQ(q.AddTask(nullptr), 0);
  }
  EXPECT_EQ(handled.load(), 0);
}
