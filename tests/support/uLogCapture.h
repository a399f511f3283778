// The one log capture of the tests: the real log writer installed over a folder for the life of the object,
// and what it wrote read back.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/uLogClass.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uTempDir.h"

namespace zel::test {

class TLogCapture {
 public:
  // Over a private folder.
  TLogCapture() : TLogCapture(std::string()) {}
  // Over `root` (ending with '/'), which the test reads as well.
  explicit TLogCapture(const std::string& root)
      : FRoot(root.empty() ? FOwn.Path() : root), FLog(std::make_unique<TLogClass>(FRoot)) {
    TLogClass::Install(FLog.get());
  }
  ~TLogCapture() {
    TLogClass::Install(nullptr);
    FLog.reset();
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  TLogClass& Log() { return *FLog; }
  // Everything written so far, every day's file in day order, in the log's code page.
  std::string Text() {
    FLog->Flush();
    return LogTextOfAllDays(FRoot);
  }
  // The non-empty messages of every day's file.
  std::vector<std::string> Messages() { return MessagesOfLogText(Text()); }
  // True when one message of the log is exactly `message`.
  bool HasMessage(const std::string& message) { return Text().find("] >> " + message + "\r\n") != std::string::npos; }
  // True when some message starts with `prefix`.
  bool HasMessageStarting(const std::string& prefix) { return Text().find("] >> " + prefix) != std::string::npos; }
  // Number of messages that start with `prefix`.
  size_t CountStarting(const std::string& prefix) {
    const std::string t = Text();
    const std::string needle = "] >> " + prefix;
    size_t n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  TTempDir FOwn{"zel-log"};
  std::string FRoot;
  std::unique_ptr<TLogClass> FLog;
};

}  // namespace zel::test
