// The reply queue on disk.
#include "agent/cloud_api/uReplyQueue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>

#include "agent/cloud_api/uTrel_JSON.h"
#include "common/uLogClass.h"
#include "core/uLogText.h"
#include "platform/uOsFiles.h"
#include "platform/uOsSystem.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

constexpr const char* kTempSuffix = ".tmp";

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string Encode(const TReplyEntry& e) {
  TJson j = TJson::object();
  JsonSetStr(j, "message_sign", e.Sign);
  JsonSetInt(j, "Status", e.Status);
  JsonSetStr(j, "message", e.Message);
  JsonSetInt64(j, "created", e.Created);
  JsonSetInt64(j, "attempts", static_cast<int64_t>(e.Attempts));
  return JsonToText(j);
}

// The entry a file holds; nothing unless every member is there with its type (a file of another kind, a
// truncated one, one written by hand).
std::optional<TReplyEntry> Decode(const std::string& text) {
  TJson j;
  if (!JsonTryParse(text, j) || !j.is_object()) return std::nullopt;
  auto member = [&](const char* name) -> const TJson* {
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
  };
  const TJson* sign = member("message_sign");
  const TJson* status = member("Status");
  const TJson* message = member("message");
  const TJson* created = member("created");
  const TJson* attempts = member("attempts");
  if (!sign || !sign->is_string() || !message || !message->is_string()) return std::nullopt;
  if (!status || !status->is_number_integer() || !created || !created->is_number_integer()) return std::nullopt;
  if (!attempts || !attempts->is_number_unsigned()) return std::nullopt;
  const int64_t s = status->get<int64_t>();
  if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()) return std::nullopt;
  TReplyEntry e;
  e.Sign = sign->get<std::string>();
  e.Status = static_cast<int32_t>(s);
  e.Message = message->get<std::string>();
  e.Created = created->get<int64_t>();
  e.Attempts = attempts->get<size_t>();
  return e;
}

// The file's bytes; nothing when it cannot be read or is larger than any entry.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > TReplyQueue::kMaxEntryBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

TReplyQueue::TReplyQueue(std::string folder) : FFolder(std::move(folder)) {}

bool TReplyQueue::Put(TReplyEntry& e) {
  // Unique across runs too: an entry an earlier run left is never written over.
  std::string guid = platform::NewGuid();
  guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
  static constexpr const char* kFailed = "回复无法写入回复队列，只在内存中重发：";
  if (guid.empty()) {
    TLogClass::WriteLogln(kFailed + LogCut(e.Sign) + "（no name for the entry）");
    return false;
  }
  e.Id = std::to_string(e.Created) + "-" + guid + ".json";
  if (Write(e, kFailed)) return true;
  e.Id.clear();
  return false;
}

bool TReplyQueue::Update(const TReplyEntry& e) {
  return !e.Id.empty() && Write(e, "回复队列中的重发次数无法更新：");
}

bool TReplyQueue::Write(const TReplyEntry& e, const char* failureLine) {
  std::string error;
  const std::string text = Encode(e);
  const std::string file = FFolder + e.Id;
  const std::string temp = file + kTempSuffix;
  std::error_code ec;
  fs::create_directories(FFolder, ec);
  if (text.size() > kMaxEntryBytes) {
    error = "too large";
  } else if (!platform::WriteWholeFile(temp, text, 0600)) {
    error = "cannot write " + temp;
  } else if (fs::rename(temp, file, ec); ec) {
    error = ec.message();
  } else {
    // The entry is in place; the folder's sync makes the rename outlast a power loss as well.
    platform::SyncFolder(FFolder);
    return true;
  }
  fs::remove(temp, ec);
  TLogClass::WriteLogln(failureLine + LogCut(e.Sign) + "（" + error + "）");
  return false;
}

bool TReplyQueue::Remove(const TReplyEntry& e) {
  if (e.Id.empty()) return true;
  std::error_code ec;
  fs::remove(FFolder + e.Id, ec);
  if (!ec && platform::SyncFolder(FFolder)) return true;
  TLogClass::WriteLogln("回复无法从回复队列删除，下次启动时会再发一次：" + LogCut(e.Sign) + "（" +
                        (ec ? ec.message() : "cannot sync " + FFolder) + "）");
  return false;
}

std::vector<TReplyEntry> TReplyQueue::Load(int64_t now, const TBounds& bounds) {
  std::vector<TReplyEntry> kept;
  std::error_code ec;
  fs::directory_iterator it(FFolder, ec), end;
  bool removed = false;
  auto drop = [&](const std::string& name) {
    std::error_code rec;
    removed |= fs::remove(FFolder + name, rec);
  };
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    const std::string name = it->path().filename().string();
    if (EndsWith(name, kTempSuffix)) {
      TLogClass::WriteLogln("回复队列中的文件未写完，删除：" + LogCut(name));
      drop(name);
      continue;
    }
    std::optional<TReplyEntry> e;
    if (auto bytes = ReadSmallFile(it->path())) e = Decode(*bytes);
    if (!e) {
      TLogClass::WriteLogln("回复队列中的文件已损坏，删除：" + LogCut(name));
      drop(name);
      continue;
    }
    e->Id = name;
    kept.push_back(std::move(*e));
  }
  std::sort(kept.begin(), kept.end(), [](const TReplyEntry& a, const TReplyEntry& b) {
    return a.Created != b.Created ? a.Created < b.Created : a.Id < b.Id;
  });
  // A clock set back makes an entry look younger, never older than it is: it is still bounded by its attempts.
  std::erase_if(kept, [&](const TReplyEntry& e) {
    if (now - e.Created > bounds.MaxAgeSeconds) {
      TLogClass::WriteLogln("待发的回复已超过重发时限，放弃：" + LogCut(e.Sign));
    } else if (e.Attempts >= bounds.MaxAttempts) {
      TLogClass::WriteLogln("回复指令重发 " + std::to_string(e.Attempts) + " 次仍失败，放弃：" + LogCut(e.Sign));
    } else {
      return false;
    }
    drop(e.Id);
    return true;
  });
  if (kept.size() > bounds.MaxCount) {
    const auto over = kept.size() - bounds.MaxCount;
    for (size_t i = 0; i < over; ++i) {
      TLogClass::WriteLogln("待重发的回复过多，放弃：" + LogCut(kept[i].Sign));
      drop(kept[i].Id);
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(over));
  }
  if (removed) platform::SyncFolder(FFolder);
  return kept;
}

}  // namespace zel
