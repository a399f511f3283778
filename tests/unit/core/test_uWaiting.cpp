// Waiting without polling: every wait here ends on the event it waits for, never on a time-out.
#include "core/uWaiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zel;
using namespace std::chrono_literals;

TEST(Waiting, DoneSignalReleasesTheWaiterAndShowsWhatWasWrittenBefore) {
  TDoneSignal done;
  int result = 0;
  std::thread worker([&] {
    result = 42;
    done.Set();
  });
  done.Wait();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(done.IsSet());
  EXPECT_TRUE(done.WaitFor(0ms));  // stays set
  worker.join();
}

TEST(Waiting, DoneSignalWaitEndsOnAStopRequest) {
  TDoneSignal done;
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(done.Wait(stop.get_token()));
  stopper.join();
  EXPECT_FALSE(done.IsSet());
  EXPECT_FALSE(done.WaitFor(1ms));
}

TEST(Waiting, WakeSignalKeepsANotificationGivenBeforeTheWait) {
  TWakeSignal wake;
  std::stop_source stop;
  wake.Notify();
  wake.Notify();  // two notifications before a wait are one wake
  EXPECT_TRUE(wake.Wait(stop.get_token()));
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(wake.Wait(stop.get_token()));
  stopper.join();
}

TEST(Waiting, SleepEndsAtOnceOnAStopRequest) {
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(SleepFor(24h, stop.get_token()));  // would hang the test if the request were missed
  stopper.join();
  EXPECT_TRUE(SleepFor(0ms, std::stop_token{}));
}
