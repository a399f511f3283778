// The service manager's notifications against a real notification socket: readiness, the watchdog's period
// as systemd gives it, and the pets; without a service manager every call does nothing.
#include "platform/uServiceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/uNotifySocket.h"

using namespace zel;
using namespace std::chrono_literals;

namespace {

// Sets the variables systemd gives a service, and takes them away again.
class ServiceManager : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* v : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) unsetenv(v);
  }
  test::TNotifySocket Socket;
};

TEST_F(ServiceManager, ReadinessAndPetsReachTheSocket) {
  ASSERT_TRUE(Socket.Ready());
  setenv("NOTIFY_SOCKET", Socket.Path().c_str(), 1);
  setenv("WATCHDOG_USEC", "4000000", 1);
  EXPECT_EQ(platform::WatchdogPetInterval(), 2000ms);
  platform::NotifyServiceReady();
  EXPECT_EQ(Socket.Next(10s), "READY=1");
  for (int i = 0; i < 3; ++i) {
    platform::PetWatchdog();
    EXPECT_EQ(Socket.Next(10s), "WATCHDOG=1");
  }
  platform::NotifyServiceStopping();
  EXPECT_EQ(Socket.Next(10s), "STOPPING=1");
}

TEST_F(ServiceManager, TheWatchdogPeriodIsTakenOnlyWhenItIsThisProcesss) {
  struct TCase {
    const char* Usec;
    std::string Pid;
    std::chrono::milliseconds Interval;
  };
  const std::vector<TCase> cases = {
      {"30000000", "", 15000ms},
      {"30000000", std::to_string(getpid()), 15000ms},
      {"30000000", "1", 0ms},  // another process's watchdog
      {"0", "", 0ms},
      {"bad", "", 0ms},
      {nullptr, "", 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Usec ? c.Usec : "(none)") + " pid " + c.Pid);
    if (c.Usec) setenv("WATCHDOG_USEC", c.Usec, 1); else unsetenv("WATCHDOG_USEC");
    if (!c.Pid.empty()) setenv("WATCHDOG_PID", c.Pid.c_str(), 1); else unsetenv("WATCHDOG_PID");
    EXPECT_EQ(platform::WatchdogPetInterval(), c.Interval);
  }
}

TEST_F(ServiceManager, WithoutAServiceManagerNothingHappens) {
  unsetenv("NOTIFY_SOCKET");
  unsetenv("WATCHDOG_USEC");
  EXPECT_EQ(platform::WatchdogPetInterval(), 0ms);
  platform::NotifyServiceReady();
  platform::PetWatchdog();
  EXPECT_EQ(Socket.Next(0ms), std::nullopt);
}

}  // namespace
