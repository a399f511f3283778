// The printer library's own day-file log (folder ZELTempLog beside the caller's current directory) and the
// clean-up of old day files when the library is loaded.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zel::printersdk {

class TSdkLog {
 public:
  using TClock = std::chrono::system_clock;

  // `folder` may be relative; it is resolved against the current directory at every write, as the library
  // promises. The folder is never created: without it nothing is logged.
  explicit TSdkLog(std::filesystem::path folder = "ZELTempLog") : FFolder(std::move(folder)) {}

  // Appends "[HH:mm:ss:zzz] >> " + text + CR LF to today's file "YYYY_MM_DD.txt". `text` is already in the
  // ANSI code page. Errors are swallowed. No lock: the file is opened and closed per line.
  void Write(std::string_view text) const noexcept;
  void Write(std::string_view text, TClock::time_point now) const noexcept;

  // Deletes day files whose date plus 72 hours lies before `now`; a ".txt" name that is not a date stops the
  // clean-up. Entries are visited in name order.
  void CleanUp(TClock::time_point now) const noexcept;

  const std::filesystem::path& Folder() const { return FFolder; }

 private:
  std::filesystem::path FFolder;
};

// Reads "YYYY_MM_DD" (also with one-digit month or day) as a local midnight; false when it is not a date.
bool ParseLogDate(std::string_view text, TSdkLog::TClock::time_point& midnight);

}  // namespace zel::printersdk
