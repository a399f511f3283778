// A gate a test installer waits on (it reads a word from a FIFO), opened by the test to let it through.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace zel::test {

// Lets a waiting installer through. Opened for reading and writing, a FIFO never blocks the opener, and while
// this object holds it the word waits there even for an installer that has not opened it yet (or never will,
// when the test fails).
class TOpenGate {
 public:
  explicit TOpenGate(const std::string& gate) : FFd(open(gate.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(FFd, 0);
    if (FFd >= 0) {
      EXPECT_EQ(write(FFd, "go\n", 3), 3);
    }
  }
  ~TOpenGate() {
    if (FFd >= 0) close(FFd);
  }
  TOpenGate(const TOpenGate&) = delete;
  TOpenGate& operator=(const TOpenGate&) = delete;

 private:
  int FFd;
};

}  // namespace zel::test
