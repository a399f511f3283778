// The process-wide log writer: callers on any thread queue lines; one worker appends them to a file per day
// under the log root, packs earlier day folders into zip archives and deletes archives past seven days.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "common/ThreadTask.h"

namespace zel {

struct TLogRec {
  std::string Text;      // the complete line, CR LF included, in the ANSI code page
  std::string FileName;  // target file name in the ANSI code page; empty for "zelLog"
};

class TLogClass {
 public:
  using TClock = std::chrono::system_clock;

  // Sets the log root (created when missing) and starts the worker. Does not make itself the process-wide
  // instance: the start-up sequence calls Install.
  explicit TLogClass(const std::string& sPath);
  // Writes what is still queued (at most 2 s), then stops the worker. Uninstall first.
  ~TLogClass();
  TLogClass(const TLogClass&) = delete;
  TLogClass& operator=(const TLogClass&) = delete;

  void SetLogPath(const std::string& sPath);
  const std::string& LogPath() const { return FFileLogPath; }

  // The process-wide instance the static writers use. Install(nullptr) empties it and waits until no
  // writer still uses the previous instance, so the caller may destroy it afterwards.
  static void Install(TLogClass* instance);

  // One message: two lines, the first with an empty text, each with its own clock reading.
  static void WriteLogln(const std::string& sText, const std::string& sPath = std::string());
  // The single entry for one line.
  static void WriteLogln(TClock::time_point dateTime, const std::string& sText, const std::string& sFileName);

  // "[HH:NN:SS:ZZZ] >> " + text + CR LF, local time, UTF-8.
  static std::string FormatLine(TClock::time_point dateTime, const std::string& sText);
  // "YYYY_MM_DD" of the local date.
  static std::string DayText(TClock::time_point dateTime);

  // Packs every day folder before `today` (name order, stopping at today's) and deletes archives older
  // than seven days and any other file in the root. Runs on the worker; public for tests.
  void ArchiveStep(const std::string& today, TClock::time_point now);

  // Waits until everything queued so far is on disk, at most `limit`.
  bool Flush(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  std::atomic<bool> Enabled{false};

 private:
  void HandleRecord(TLogRec& rec);
  void CloseFile();

  std::string sFilePath;     // day folder of the last record
  std::string FFileLogPath;  // log root, ends with '/'
  std::FILE* FFile = nullptr;  // open only while a burst is being written
  std::string FOpenName;
  std::time_t FDaySecond = -1;
  std::string FToday;
  std::unique_ptr<TThreadTask<TLogRec>> FTThreadTask;
};

}  // namespace zel
