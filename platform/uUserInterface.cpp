// Headless user interface: every text a user would see goes to stderr (and the log sink).
#include "platform/uUserInterface.h"

#include <cstdio>

namespace zel::platform {

THeadlessUserInterface::THeadlessUserInterface(std::map<std::string, bool> answers, TSink log)
    : FAnswers(std::move(answers)), FLog(std::move(log)) {}

void THeadlessUserInterface::SetLogSink(TSink log) {
  std::lock_guard lk(FLock);
  FLog = std::move(log);
}

void THeadlessUserInterface::Say(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  TSink log;
  {
    std::lock_guard lk(FLock);
    log = FLog;
  }
  if (log) log(text);
}

void THeadlessUserInterface::ShowMessage(const std::string& text) { Say("[message] " + text); }

bool THeadlessUserInterface::Confirm(const std::string& topic, const std::string& text, bool defaultYes) {
  bool answer = defaultYes;
  {
    std::lock_guard lk(FLock);
    if (auto it = FAnswers.find(topic); it != FAnswers.end()) answer = it->second;
  }
  Say("[confirm] " + text + (answer ? " -> yes" : " -> no"));
  return answer;
}

void THeadlessUserInterface::ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) {
  Say("[balloon] " + title + ": " + text + " (" + std::to_string(timeoutMs) + " ms)");
}

void THeadlessUserInterface::SetTrayHint(const std::string& hint) {
  std::lock_guard lk(FLock);
  FHint = hint;
}

void THeadlessUserInterface::SetTrayVisible(bool visible) {
  std::lock_guard lk(FLock);
  FTrayVisible = visible;
}

bool THeadlessUserInterface::TrayVisible() const {
  std::lock_guard lk(FLock);
  return FTrayVisible;
}

}  // namespace zel::platform
