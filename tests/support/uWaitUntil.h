// The one way a test waits for something to happen: a condition looked at again until it holds or time runs
// out. A test never sleeps to let something happen; it waits for what it can observe.
#pragma once
#include <chrono>
#include <thread>

namespace zel::test {

// True as soon as `ready()` holds; false when it still does not after `limit`. The limit is generous on
// purpose: it bounds a failing test, it does not time a passing one.
template <class F>
bool WaitUntil(F&& ready, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zel::test
