// File serving with hand-made ranges: the HTTP library's own range handling cannot answer 416 nor ignore a
// Range on request, so the parsed ranges are dropped and the answer is built here.
#include "tools/devcloud/uFileServer.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/uText.h"

namespace fs = std::filesystem;

namespace zel::devcloud {
namespace {

// A served name: one plain path element.
bool PlainName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// "bytes=START-" or "bytes=START-END"; false when unreadable.
bool ParseRange(const std::string& h, uint64_t& start, int64_t& end) {
  if (h.rfind("bytes=", 0) != 0) return false;
  auto dash = h.find('-', 6);
  if (dash == std::string::npos || dash == 6) return false;
  // Each number is read at the front of its part; what follows it (another range) is not looked at.
  std::string_view first = std::string_view(h).substr(6, dash - 6), last = std::string_view(h).substr(dash + 1);
  auto s = TakeInt<uint64_t>(first);
  auto e = last.empty() ? std::optional<int64_t>(-1) : TakeInt<int64_t>(last);
  if (!s || !e) return false;
  start = *s;
  end = *e;
  return true;
}

// The validators of a file as it is now: a strong ETag from its size and modification time, and its
// modification time as an HTTP date.
struct TValidators {
  std::string ETag;
  std::string LastModified;
};

TValidators ValidatorsOf(const std::string& path) {
  const auto mtime = fs::last_write_time(path);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(fs::file_size(path)),
                static_cast<unsigned long long>(ns));
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(mtime)));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return {tag, date};
}

// If-Range holds either an entity tag (quoted, possibly weak) or a date; a weak tag never matches.
bool IfRangeMatches(const std::string& ifRange, const TValidators& v, bool etagSent) {
  if (ifRange.empty()) return true;
  if (ifRange[0] == '"') return etagSent && ifRange == v.ETag;
  if (ifRange.rfind("W/", 0) == 0) return false;
  return ifRange == v.LastModified;
}

// Re-publishes a file under the same name and size with other bytes and a later modification time.
void ChangeFile(const std::string& path) {
  const auto mtime = fs::last_write_time(path);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (char& c : bytes) c = static_cast<char>(~c);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::last_write_time(path, mtime + std::chrono::seconds(10));
}

}  // namespace

TFileFault TFileFault::FromJson(const TJsonValue& j) {
  if (!j.is_object()) throw std::invalid_argument("a fault is a JSON object");
  TFileFault f;
  f.CutAfter = j.value("cut_after", int64_t{-1});
  f.CutEvery = j.value("cut_every", false);
  f.Status = j.value("status", 0);
  f.NoRanges = j.value("no_ranges", false);
  f.IgnoreRange = j.value("ignore_range", false);
  f.StallSeconds = j.value("stall_seconds", 0);
  f.StallAfter = j.value("stall_after", int64_t{0});
  f.ShortBody = j.value("short_body", false);
  f.ChangeOnCut = j.value("change_on_cut", false);
  f.ShortRange = j.value("short_range", int64_t{0});
  f.NoLength = j.value("no_length", false);
  f.NoEtag = j.value("no_etag", false);
  return f;
}

TJsonValue TFileFault::ToJson() const {
  return {{"cut_after", CutAfter}, {"cut_every", CutEvery},   {"status", Status},
          {"no_ranges", NoRanges}, {"ignore_range", IgnoreRange}, {"stall_seconds", StallSeconds}, {"stall_after", StallAfter},
          {"short_body", ShortBody}, {"change_on_cut", ChangeOnCut}, {"short_range", ShortRange},
          {"no_length", NoLength}, {"no_etag", NoEtag}};
}

char TFileServer::PatternByte(uint64_t i) {
  // Mixes the position so that neither a shift nor a repeat of any block length up to 2^32 looks the same.
  uint64_t x = i * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<char>(x & 0xFF);
}

TFileServer::TFileServer(TCloudContext& ctx) : FCtx(ctx) {
  FFolder = (fs::absolute(ctx.Options.StateDir) / "files").string() + "/";
  fs::create_directories(FFolder);
}

TFileFault TFileServer::FaultOf(const std::string& name) {
  std::lock_guard lk(FLock);
  auto it = FFaults.find(name);
  if (it == FFaults.end()) return {};
  TFileFault f = it->second;
  // One-time parts of the fault are used up by this answer.
  if (!it->second.CutEvery) it->second.CutAfter = -1;
  it->second.StallSeconds = 0;
  it->second.ShortBody = false;
  return f;
}

void TFileServer::NoteCut(const std::string& name, bool change) {
  std::lock_guard lk(FLock);
  ++FStats[name].Cuts;
  if (change) ChangeFile(FFolder + name);
}

void TFileServer::MountFiles(httplib::Server& server) {
  server.Get(R"(/redirect/(\d+)/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    const int n = StrToInt(req.matches[1].str());
    const std::string name = req.matches[2];
    res.status = 302;
    res.set_header("Location", n <= 1 ? "/files/" + name : "/redirect/" + std::to_string(n - 1) + "/" + name);
  });

  server.Get(R"(/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const bool head = req.method == "HEAD";
    const std::string range = req.get_header_value("Range");
    const std::string ifRange = req.get_header_value("If-Range");
    {
      std::lock_guard lk(FLock);
      auto& s = FStats[name];
      if (head)
        ++s.Heads;
      else {
        ++s.Gets;
        s.Ranges.push_back(range);
        s.IfRanges.push_back(ifRange);
      }
    }
    // The library would apply the parsed ranges a second time to what is built here.
    const_cast<httplib::Request&>(req).ranges.clear();
    const std::string path = FFolder + name;
    std::error_code ec;
    if (!PlainName(name) || !fs::is_regular_file(path, ec)) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
      return;
    }
    const TFileFault fault = head ? TFileFault{} : FaultOf(name);
    const TFileFault shape = [&] {
      std::lock_guard lk(FLock);
      auto it = FFaults.find(name);
      return it == FFaults.end() ? TFileFault{} : it->second;
    }();
    if (shape.Status != 0) {
      res.status = shape.Status;
      res.set_content("<html><body>error " + std::to_string(shape.Status) + "</body></html>", "text/html");
      return;
    }
    const uint64_t size = fs::file_size(path);
    if (!shape.NoRanges) res.set_header("Accept-Ranges", "bytes");
    const TValidators validators = ValidatorsOf(path);
    if (!shape.NoEtag) res.set_header("ETag", validators.ETag);
    res.set_header("Last-Modified", validators.LastModified);
    if (!head) {
      std::lock_guard lk(FLock);
      FStats[name].Validators.push_back(shape.NoEtag ? validators.LastModified : validators.ETag);
    }
    uint64_t start = 0;
    uint64_t length = size;
    uint64_t rs = 0;
    int64_t re = -1;
    // A Range under an If-Range that no longer matches is answered with the whole (changed) file.
    if (!range.empty() && !shape.IgnoreRange && IfRangeMatches(ifRange, validators, !shape.NoEtag) &&
        ParseRange(range, rs, re)) {
      if (rs >= size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("<html><body>416 Range Not Satisfiable</body></html>", "text/html");
        return;
      }
      uint64_t last = re < 0 || static_cast<uint64_t>(re) >= size ? size - 1 : static_cast<uint64_t>(re);
      if (fault.ShortRange > 0)
        last = last - rs >= static_cast<uint64_t>(fault.ShortRange) ? last - static_cast<uint64_t>(fault.ShortRange) : rs;
      start = rs;
      length = last - rs + 1;
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(rs) + "-" + std::to_string(last) + "/" + std::to_string(size));
    } else {
      res.status = 200;
    }
    TFileFault plan = fault;
    if (plan.ShortBody && plan.CutAfter < 0) plan.CutAfter = static_cast<int64_t>(length);
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (shape.NoLength && !head) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [in, start, length](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= length) {
                                           sink.done();
                                           return true;
                                         }
                                         std::string buf(std::min<size_t>(length - offset, 64 * 1024), '\0');
                                         in->seekg(static_cast<std::streamoff>(start + offset));
                                         in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                         return sink.write(buf.data(), buf.size());
                                       });
      return;
    }
    auto stalled = std::make_shared<bool>(false);
    // A HEAD answer gets the provider too: it announces the length, and no body is asked of it.
    res.set_content_provider(
        length + (plan.ShortBody ? 1 : 0), "application/octet-stream",
        [this, in, fault = plan, stalled, start, name](size_t offset, size_t len, httplib::DataSink& sink) {
          const bool stallPending = fault.StallSeconds > 0 && !*stalled;
          if (stallPending && offset >= static_cast<size_t>(fault.StallAfter)) {
            *stalled = true;
            if (!FCtx.Pause(std::chrono::seconds(fault.StallSeconds))) return false;
          }
          static constexpr size_t kChunk = 256 * 1024;
          size_t n = std::min(len, kChunk);
          if (stallPending && !*stalled) n = std::min(n, static_cast<size_t>(fault.StallAfter) - offset);
          bool cut = false;
          if (fault.CutAfter >= 0 && offset + n >= static_cast<size_t>(fault.CutAfter)) {
            n = static_cast<size_t>(fault.CutAfter) > offset ? static_cast<size_t>(fault.CutAfter) - offset : 0;
            cut = true;
          }
          std::string buf(n, '\0');
          in->seekg(static_cast<std::streamoff>(start + offset));
          in->read(buf.data(), static_cast<std::streamsize>(n));
          if (n > 0 && !sink.write(buf.data(), n)) return false;
          if (cut) {
            in->close();
            NoteCut(name, fault.ChangeOnCut);
            return false;  // closes the connection mid-body
          }
          return true;
        });
  });
}

void TFileServer::MountControl(httplib::Server& control) {
  // Stores the request body as a served file.
  control.Put(R"(/control/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!PlainName(name)) return Json(res, {{"error", "bad name"}}, 400);
    std::ofstream(FFolder + name, std::ios::binary | std::ios::trunc) << req.body;
    FCtx.Timeline.Print("control: file \"" + name + "\" stored, " + std::to_string(req.body.size()) + " bytes");
    Json(res, {{"ok", true}, {"url", "/files/" + name}});
  });
  // Writes a pattern file of {"size": N} bytes.
  control.Post(R"(/control/files/([^/]+)/pattern)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    TJsonValue b = TJsonValue::parse(req.body, nullptr, false);
    if (!PlainName(name) || !b.is_object()) return Json(res, {{"error", "bad request"}}, 400);
    const uint64_t size = b.value("size", uint64_t{0});
    std::ofstream out(FFolder + name, std::ios::binary | std::ios::trunc);
    std::string buf;
    for (uint64_t i = 0; i < size;) {
      buf.clear();
      for (size_t k = 0; k < (1u << 20) && i < size; ++k, ++i) buf += PatternByte(i);
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
    FCtx.Timeline.Print("control: pattern file \"" + name + "\" of " + std::to_string(size) + " bytes");
    Json(res, {{"ok", true}, {"url", "/files/" + name}});
  });
  control.Put(R"(/control/files/([^/]+)/fault)", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const std::string name = req.matches[1];
      TFileFault f = TFileFault::FromJson(TJsonValue::parse(req.body));
      {
        std::lock_guard lk(FLock);
        FFaults[name] = f;
      }
      FCtx.Timeline.Print("control: file fault on \"" + name + "\": " + f.ToJson().dump());
      Json(res, {{"ok", true}});
    } catch (const std::exception& e) {
      Json(res, {{"error", e.what()}}, 400);
    }
  });
  control.Get(R"(/control/files/([^/]+)/stats)", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lk(FLock);
    const auto& s = FStats[req.matches[1]];
    Json(res, {{"gets", s.Gets},
               {"heads", s.Heads},
               {"cuts", s.Cuts},
               {"ranges", s.Ranges},
               {"if_ranges", s.IfRanges},
               {"validators", s.Validators}});
  });
}

void TFileServer::Mount(httplib::Server& https, httplib::Server& control) {
  MountFiles(https);
  MountFiles(control);
  MountControl(control);
}

void TFileServer::Status(TJsonValue& out) const { out["files_folder"] = FFolder; }

void TFileServer::Reset() {
  std::lock_guard lk(FLock);
  FFaults.clear();
  FStats.clear();
}

}  // namespace zel::devcloud
