// Timeline output; one lock keeps lines of concurrent requests whole.
#include "tools/devcloud/uTimeline.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zel::devcloud {

void TTimeline::Print(const std::string& text) {
  if (FQuiet) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  std::lock_guard lk(FLock);
  std::fprintf(stdout, "%s  %s\n", stamp, text.c_str());
  std::fflush(stdout);
}

}  // namespace zel::devcloud
