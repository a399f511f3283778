// The command replies the cloud has not taken yet, kept on disk so that neither a kill nor a stop of the agent
// loses one: one small JSON file per reply in a folder of its own. A file is written beside its final name,
// synced and renamed in, so the folder only ever holds whole entries; what a kill leaves half-written keeps its
// temporary name and is cleared at the next start. Removing an entry reaches the disk before the call returns.
//
// An entry file: {"message_sign":..,"Status":..,"message":..,"created":<seconds since 1970, UTC>,"attempts":N}.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

struct TReplyEntry {
  std::string Id;  // its file name in the folder; empty while it is not on disk
  std::string Sign;
  int32_t Status = 0;
  std::string Message;
  int64_t Created = 0;  // wall clock, seconds since 1970: an age that outlives a restart
  size_t Attempts = 0;  // made so far
};

class TReplyQueue {
 public:
  // What Load keeps.
  struct TBounds {
    int64_t MaxAgeSeconds = 0;  // older entries are given up
    size_t MaxAttempts = 0;     // entries with this many attempts made are given up
    size_t MaxCount = 0;        // beyond this many the oldest are given up
  };

  // `folder` ends with '/'; it is created with the first entry.
  explicit TReplyQueue(std::string folder);

  // Writes `e` as a new entry and sets its Id. False (logged) when it could not be written.
  bool Put(TReplyEntry& e);
  // Writes the attempts made so far over the entry. False (logged) on failure.
  bool Update(const TReplyEntry& e);
  // Removes the entry for good. False (logged) on failure.
  bool Remove(const TReplyEntry& e);
  // The entries in the folder, oldest first, within `bounds`. Everything else is removed with a log line: a
  // file a kill left half-written, a file that is no entry, and the entries beyond the bounds. Never throws.
  std::vector<TReplyEntry> Load(int64_t now, const TBounds& bounds);

  // The most one entry file may hold; a larger one is no entry of ours.
  static constexpr size_t kMaxEntryBytes = 1024 * 1024;

 private:
  bool Write(const TReplyEntry& e, const char* failureLine);
  std::string FFolder;
};

}  // namespace zel
