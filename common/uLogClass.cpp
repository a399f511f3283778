// Log writer: formatting on the caller's thread, file work on the single worker.
#include "common/uLogClass.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <shared_mutex>
#include <vector>

#include "common/uZipArchive.h"
#include "core/uDayName.h"
#include "core/uText.h"
#include "platform/uCodePage.h"
#include "platform/uOsSystem.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

std::shared_mutex g_instanceLock;
TLogClass* g_instance = nullptr;

// The local time is costly to compute and takes a process-wide lock; the broken-down time only changes once a second.
struct TSecondCache {
  std::time_t Second = -1;
  std::tm Tm{};
};
thread_local TSecondCache t_second;

const std::tm& CachedLocalTime(std::time_t t) {
  if (t != t_second.Second) {
    t_second.Tm = platform::LocalTime(t);
    t_second.Second = t;
  }
  return t_second.Tm;
}

void Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// Appends "[HH:NN:SS:ZZZ] >> " + text + CR LF.
void AppendLine(std::string& out, TLogClass::TClock::time_point dateTime, std::string_view text) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(dateTime.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int milli = static_cast<int>(ms % 1000);
  if (milli < 0) {
    milli += 1000;
    --secs;
  }
  const std::tm& tm = CachedLocalTime(secs);
  char head[18] = {'[', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0, 0, ']', ' ', '>', '>', ' '};
  Put2(head + 1, tm.tm_hour);
  Put2(head + 4, tm.tm_min);
  Put2(head + 7, tm.tm_sec);
  head[10] = static_cast<char>('0' + milli / 100);
  Put2(head + 11, milli % 100);
  out.append(head, sizeof head);
  out.append(text);
  out.append("\r\n", 2);
}

// Reads "YYYY_MM_DD" (after removing every ".zip" and trimming spaces) as a local midnight.
bool ArchiveDate(std::string name, std::time_t& midnight) {
  for (size_t p; (p = name.find(".zip")) != std::string::npos;) name.erase(p, 4);
  const std::string_view day = TrimView(name, " ");
  return !day.empty() && ParseDayName(day, midnight);
}

// Packs the top-level files of `folder` into `zipPath` (replacing it); an empty folder gives an empty
// archive, so that the folder can go. True on success: the log writer reports nothing.
bool PackFolder(const fs::path& folder, const std::string& zipPath) {
  try {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<TZipEntrySource> entries;
    for (auto& f : files) entries.push_back({f.filename().string(), f.string()});
    WriteZipArchive(zipPath, entries);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TLogClass::TLogClass(const std::string& sPath) {
  FTThreadTask = std::make_unique<TThreadTask<TLogRec>>([this](TLogRec& r) { HandleRecord(r); },
                                                        [this] { CloseFile(); }, std::chrono::milliseconds(500),
                                                        "log-writer");
  SetLogPath(sPath);
  Enabled = true;
}

TLogClass::~TLogClass() {
  {
    // A writer that still finds this instance installed must not reach it once it is gone.
    std::unique_lock lk(g_instanceLock);
    if (g_instance == this) g_instance = nullptr;
  }
  FTThreadTask->WaitIdle(std::chrono::milliseconds(2000));
  FTThreadTask.reset();
  CloseFile();
}

void TLogClass::SetLogPath(const std::string& sPath) {
  FFileLogPath = sPath;
  if (!FFileLogPath.empty() && FFileLogPath.back() != '/') FFileLogPath += '/';
  std::error_code ec;
  fs::create_directories(FFileLogPath, ec);
}

void TLogClass::Install(TLogClass* instance) {
  std::unique_lock lk(g_instanceLock);
  g_instance = instance;
}

std::string TLogClass::DayText(TClock::time_point dateTime) {
  std::tm tm = CachedLocalTime(TClock::to_time_t(dateTime));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d_%02d_%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string TLogClass::FormatLine(TClock::time_point dateTime, const std::string& sText) {
  std::string line;
  AppendLine(line, dateTime, sText);
  return line;
}

void TLogClass::WriteLogln(const std::string& sText, const std::string& sPath) {
  // Both lines of a message travel in one record: the same lines in the same order, half the queue work.
  std::shared_lock lk(g_instanceLock);
  TLogClass* self = g_instance;
  if (!self || !self->Enabled.load(std::memory_order_relaxed)) return;
  auto rec = std::make_unique<TLogRec>();
  rec->Text.reserve(2 * 20 + sText.size());
  AppendLine(rec->Text, TClock::now(), {});
  AppendLine(rec->Text, TClock::now(), sText);
  if (!platform::AnsiIsUtf8()) rec->Text = platform::Utf8ToAnsi(rec->Text);
  if (!sPath.empty()) rec->FileName = platform::Utf8ToAnsi(sPath);
  self->FTThreadTask->AddTask(std::move(rec));
}

void TLogClass::WriteLogln(TClock::time_point dateTime, const std::string& sText, const std::string& sFileName) {
  std::shared_lock lk(g_instanceLock);
  TLogClass* self = g_instance;
  if (!self || !self->Enabled.load(std::memory_order_relaxed)) return;
  auto rec = std::make_unique<TLogRec>();
  AppendLine(rec->Text, dateTime, sText);
  if (!platform::AnsiIsUtf8()) rec->Text = platform::Utf8ToAnsi(rec->Text);
  if (!sFileName.empty()) rec->FileName = platform::Utf8ToAnsi(sFileName);
  self->FTThreadTask->AddTask(std::move(rec));
}

bool TLogClass::Flush(std::chrono::milliseconds limit) { return FTThreadTask->WaitIdle(limit); }

void TLogClass::CloseFile() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
  FOpenName.clear();
}

void TLogClass::HandleRecord(TLogRec& rec) {
  try {
    auto now = TClock::now();
    std::time_t second = TClock::to_time_t(now);
    if (second != FDaySecond) {  // the day text only needs a fresh look once a second
      FDaySecond = second;
      FToday = DayText(now);
    }
    const std::string& today = FToday;
    std::string dayFolder = FFileLogPath + today + "/";
    if (dayFolder != sFilePath) {
      CloseFile();
      ArchiveStep(today, now);
    }
    sFilePath = dayFolder;
    std::string name = rec.FileName.empty() ? std::string("zelLog") : platform::AnsiToUtf8(rec.FileName);
    std::string target = dayFolder + name;
    if (!FFile || FOpenName != target) {
      CloseFile();
      std::error_code ec;
      fs::create_directories(dayFolder, ec);
      FFile = std::fopen(target.c_str(), "abe");  // not inherited by the programs the agent starts
      if (!FFile) return;  // dropped silently
      FOpenName = target;
    }
    if (std::fwrite(rec.Text.data(), 1, rec.Text.size(), FFile) != rec.Text.size()) CloseFile();
  } catch (...) {
    CloseFile();
  }
}

void TLogClass::ArchiveStep(const std::string& today, TClock::time_point now) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (auto it = fs::directory_iterator(FFileLogPath, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) folders.push_back(it->path());
  std::sort(folders.begin(), folders.end());
  for (auto& f : folders) {
    try {
      // Today's folder, and anything sorting after it (a later date), stays; today's may not exist yet.
      if (f.filename().string() >= today) break;
      if (PackFolder(f, f.string() + ".zip")) fs::remove_all(f);
    } catch (...) {
      // Not logged: the log writer runs this step itself, in the middle of writing a record. The folder is tried
      // again at the next archive step.
    }
  }
  std::time_t nowT = TClock::to_time_t(now);
  std::vector<fs::path> files;
  for (auto it = fs::directory_iterator(FFileLogPath, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (!it->is_directory(ec)) files.push_back(it->path());
  for (auto& f : files) {
    try {
      std::time_t midnight = 0;
      if (!ArchiveDate(f.filename().string(), midnight) || nowT > midnight + 7 * 24 * 3600) {
        std::error_code rm;
        fs::remove(f, rm);
      }
    } catch (...) {
      // Not logged, as above; the file is looked at again at the next archive step.
    }
  }
}

}  // namespace zel
