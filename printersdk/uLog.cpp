// Day-file log of the printer library: one open-append-close per line, local time, CR LF line ends.
#include "printersdk/uLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/uDayName.h"
#include "platform/uOsSystem.h"

namespace zel::printersdk {
namespace fs = std::filesystem;
namespace {

std::tm LocalTime(TSdkLog::TClock::time_point t) {
  std::time_t tt = TSdkLog::TClock::to_time_t(t);
  return platform::LocalTime(tt);
}

}  // namespace

bool ParseLogDate(std::string_view text, TSdkLog::TClock::time_point& midnight) {
  std::time_t t = 0;
  if (!ParseDayName(text, t)) return false;
  midnight = TSdkLog::TClock::from_time_t(t);
  return true;
}

void TSdkLog::Write(std::string_view text) const noexcept { Write(text, TClock::now()); }

void TSdkLog::Write(std::string_view text, TClock::time_point now) const noexcept {
  try {
    std::error_code ec;
    if (!fs::is_directory(FFolder, ec)) return;
    std::tm tm = LocalTime(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char day[32], stamp[40];
    std::snprintf(day, sizeof day, "%04d_%02d_%02d.txt", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d:%03d] >> ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    std::string line;
    line.reserve(text.size() + 24);
    line.append(stamp).append(text).append("\r\n");
    std::ofstream out(FFolder / day, std::ios::binary | std::ios::app);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  } catch (...) {
  }
}

void TSdkLog::CleanUp(TClock::time_point now) const noexcept {
  try {
    std::error_code ec;
    if (!fs::is_directory(FFolder, ec)) return;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      std::error_code ec2;
      if (e.is_directory(ec2)) continue;
      std::string name = e.path().filename().string();
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
      TClock::time_point midnight;
      if (!ParseLogDate(std::string_view(name).substr(0, name.size() - 4), midnight)) return;
      if (midnight + std::chrono::hours(72) < now) fs::remove(e.path(), ec2);
    }
  } catch (...) {
  }
}

}  // namespace zel::printersdk
