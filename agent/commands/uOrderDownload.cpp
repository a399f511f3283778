// The resumable downloader of every file command, and the file names it derives from addresses.
//
// The bytes go to "<file>.part" and the file takes its name only when whole, so neither a failed download nor
// an agent killed half-way leaves something that looks delivered, and a copy already there stays until the new
// one replaces it in one rename. A partial file is continued with a Range request by the next attempt of the
// same call when the server accepts ranges; If-Range names the answer the partial file came from, so a file
// changed meanwhile comes whole instead of being stitched onto the old bytes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "agent/base/uCurlExchange.h"
#include "agent/base/uHttpHeaders.h"
#include "agent/base/uSysHelpers.h"
#include "agent/commands/uOrderExecute.h"
#include "common/uSafeCall.h"
#include "core/uText.h"
#include "core/uWaiting.h"
#include "platform/uOsSystem.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 "
    "Safari/537.36";

TExchangeOptions DownloadOptions(const std::string& caFile) {
  TExchangeOptions o;
  o.Protocols = "http,https";  // also for redirects: no other scheme can be reached through one
  o.FollowRedirects = true;
  o.MaxRedirects = 5;
  o.CaFile = caFile;
  o.ConnectTimeout = std::chrono::milliseconds(15000);
  o.SilenceLimit = std::chrono::milliseconds(10000);
  o.TotalLimit = std::chrono::milliseconds(0);  // a large file may take long; silence bounds a dead peer
  o.FailOnHttpError = true;
  o.UserAgent = kUserAgent;
  return o;
}

// Percent-encodes what may not stand in an address as it is (blanks, controls, bytes beyond ASCII and a few
// delimiters); what is encoded already stays so.
std::string EncodeUrl(const std::string& url) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool PlainName(const std::string& n) {
  if (n.empty() || n == "." || n == "..") return false;
  for (unsigned char c : n)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string Printf(const char* fmt, auto... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, fmt, args...);
  return s;
}

// A decimal header value such as Content-Length; -1 when absent or unreadable.
int64_t DecimalOf(std::string_view v) {
  auto n = v.size() <= 18 ? TryStrToInt<uint64_t>(v) : std::nullopt;
  return n ? static_cast<int64_t>(*n) : -1;
}

// The size named by an unsatisfied-range answer ("bytes */TOTAL"); -1 when it names none.
int64_t UnsatisfiedTotal(const std::string& contentRange) {
  constexpr std::string_view kPrefix = "bytes */";
  std::string_view v = contentRange;
  return v.rfind(kPrefix, 0) == 0 ? DecimalOf(v.substr(kPrefix.size())) : -1;
}

// What a resume may name in If-Range: a strong entity tag, else the modification date (a weak tag may not
// stand there); empty when the answer gave neither.
std::string RangeValidator(const TCurlExchange& x) {
  std::string tag = x.Header("etag");
  if (!tag.empty() && tag.rfind("W/", 0) != 0) return tag;
  return x.Header("last-modified");
}

// A failure of this machine (disk full, no permission) rather than of the transfer: retrying cannot help.
struct TLocalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

bool TOrdExutClass::IsPlainFileName(const std::string& name) { return PlainName(name) && PlainName(PercentDecode(name)); }

TOrdExutClass::TRangeAnswer TOrdExutClass::JudgeRangeAnswer(int64_t offset, long status,
                                                            const std::string& contentRange) {
  if (offset > 0 && status == 200) return TRangeAnswer::Restart;
  if (status == 206) {
    auto range = ParseContentRange(contentRange);
    if (!range || range->Start != offset) return TRangeAnswer::Refuse;
  }
  return TRangeAnswer::Append;
}

std::string TOrdExutClass::GetFileNameByUrl(const std::string& url) {
  return SafeCall<std::string>("OrdExut-> TOrdExutClass.GetFileNameByUrl: ", "", [&] {
    if (url.empty()) return std::string();
    auto p = url.rfind('/');
    return p == std::string::npos ? url : url.substr(p + 1);
  });
}

std::string TOrdExutClass::SetFilePathByUrl(const std::string& url, const std::string& folder) {
  return SafeCall<std::string>("OrdExut-> TOrdExutClass.SetFilePathByUrl: ", "", [&] {
    if (url.empty() || folder.empty()) return std::string();
    std::string name = GetFileNameByUrl(url);
    // A name from the cloud must not reach outside the folder nor hide in it (".", "..", separators).
    if (!IsPlainFileName(name)) throw std::invalid_argument("not a plain file name: " + url);
    return folder + name;
  });
}

std::string TOrdExutClass::FormatFileSize(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* unit = "GB";
  double v = static_cast<double>(bytes) / 1073741824.0;
  if (bytes < 1048576) {
    unit = "KB";
    v = static_cast<double>(bytes) / 1024.0;
  } else if (bytes < 1073741824) {
    unit = "MB";
    v = static_cast<double>(bytes) / 1048576.0;
  }
  std::string s = Printf("%.2f", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " " + unit;
}

bool TOrdExutClass::IsServerSupportsRangeRequests(const std::string& URL) {
  int64_t length = -1;
  return ProbeRanges(URL, length);
}

bool TOrdExutClass::ProbeRanges(const std::string& URL, int64_t& length) {
  length = -1;
  TCurlExchange x(DownloadOptions(Settings.CaFile));
  x.SetUrl(EncodeUrl(URL));
  x.SetHead();
  x.ReceiveToMemory(0);
  auto r = x.Run(StopToken());
  if (r.End == TExchangeResult::TEnd::HttpError) return false;
  if (!r.Ok()) throw std::runtime_error(r.Detail);
  length = DecimalOf(x.Header("content-length"));
  return SameText(x.Header("accept-ranges"), "bytes");
}

TOrdExutClass::TAttempt TOrdExutClass::DownloadAttempt(const std::string& url, const std::string& fileName,
                                                       const std::string& part, TTransfer& transfer) {
  // Resume only what this call wrote, and only where the server honours ranges.
  int64_t offset = 0;
  bool resume = false;
  std::error_code ec;
  int64_t headLength = -1;
  if (fs::exists(part, ec) && ProbeRanges(url, headLength)) {
    Log("HTTP文件下载：文件断点续传：");
    resume = true;
    offset = static_cast<int64_t>(fs::file_size(part));
    if (headLength >= 0) transfer.Total = headLength;  // the whole file as the server has it now
  }
  std::FILE* f = std::fopen(part.c_str(), resume ? "r+b" : "wb");
  if (!f) throw TLocalError(std::string("cannot write ") + part + ": " + std::strerror(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, &std::fclose);
  if (resume && std::fseek(f, 0, SEEK_END) != 0) throw TLocalError(std::strerror(errno));

  TCurlExchange x(DownloadOptions(Settings.CaFile));
  x.SetUrl(EncodeUrl(url));
  if (offset > 0) {
    x.SetResumeFrom(offset);
    // The server sends the rest only while the file is still the one the partial file came from; a changed
    // file comes whole (200) and is started again below.
    if (!transfer.Validator.empty()) x.AddHeader("If-Range: " + transfer.Validator);
  }
  x.ReceiveToFile(f);
  std::string refused;
  std::string noRoom;
  x.OnBodyStart([&](long status, int64_t length) {
    switch (JudgeRangeAnswer(offset, status, x.Header("content-range"))) {
      case TRangeAnswer::Restart:
        // The range was ignored or the file has changed, and the whole file comes: start from the first byte.
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
        fs::resize_file(part, 0, ec);
        if (ec) return false;
        break;
      case TRangeAnswer::Refuse:
        refused = "the server sent another range: " + x.Header("content-range");
        return false;
      case TRangeAnswer::Append:
        break;
    }
    int64_t held = 0;  // bytes on disk that this answer continues
    if (status == 206) {
      held = offset;
      if (auto range = ParseContentRange(x.Header("content-range")); range && range->Total >= 0)
        transfer.Total = range->Total;
    } else {
      // This answer starts the file: a later resume must name its validator, and its length is the size.
      transfer.Validator = RangeValidator(x);
      transfer.Total = length >= 0 ? length : headLength;
    }
    const int64_t coming = length >= 0 ? length : transfer.Total >= 0 ? transfer.Total - held : -1;
    if (coming > 0) {
      // A file that cannot fit is refused before its first byte rather than filling the drive.
      const std::string folder = fs::path(part).parent_path().string();
      if (auto space = platform::DiskSpace(folder.empty() ? "." : folder)) {
        const uint64_t reserve = Settings.DriveReserveBytes;
        const uint64_t usable = space->Free > reserve ? space->Free - reserve : 0;
        if (static_cast<uint64_t>(coming) > usable) {
          noRoom = Printf("HTTP文件下载：磁盘空间不足，拒绝下载-文件: %s，下载大小: %s，可用空间: %s，保留空间: %s",
                          fileName.c_str(), FormatFileSize(coming).c_str(),
                          FormatFileSize(static_cast<int64_t>(space->Free)).c_str(),
                          FormatFileSize(static_cast<int64_t>(reserve)).c_str());
          return false;
        }
      }
    }
    Log(Printf("HTTP文件下载：开始下载，文件剩余大小: %s ", FormatFileSize(length < 0 ? 0 : length).c_str()));
    return true;
  });
  auto r = x.Run(StopToken());
  // Bytes still buffered can meet a full disk only now.
  const bool flushed = std::fflush(f) == 0;
  const std::string flushError = flushed ? "" : std::strerror(errno);
  file.reset();

  // Whole means the size the server announced: an answer that ends early is not a delivered file.
  auto sizeAnnounced = [&] {
    const int64_t got = static_cast<int64_t>(fs::file_size(part, ec));
    if (transfer.Total < 0 || (!ec && got == transfer.Total)) return true;
    Log(Printf("HTTP文件下载：文件大小与服务器声明不符-文件: %s-收到: %lld 字节，声明: %lld 字节", fileName.c_str(),
               static_cast<long long>(ec ? -1 : got), static_cast<long long>(transfer.Total)));
    return false;
  };
  using E = TExchangeResult::TEnd;
  if (r.End == E::Done && !flushed) throw TLocalError(flushError);
  switch (r.End) {
    case E::Done:
      if (!sizeAnnounced()) return TAttempt::Final;
      Log("HTTP文件下载：文件下载完成：" + fileName);
      return TAttempt::Done;
    case E::HttpError:
      Log("HTTP文件下载：HTTP异常-文件: " + fileName + "-异常：" + r.Detail);
      // 416 means "nothing left after your offset" only when an offset was asked for.
      if (r.Status == 416 && offset > 0) {
        if (int64_t total = UnsatisfiedTotal(x.Header("content-range")); total >= 0) transfer.Total = total;
        if (!sizeAnnounced()) return TAttempt::Final;
        Log("HTTP文件下载：已经下载完成，无需重新下载: " + fileName);
        return TAttempt::Done;
      }
      return TAttempt::Final;
    case E::Stopped:
      throw TLocalError("download abandoned: shutting down");
    case E::SinkFailed:
      if (!noRoom.empty()) {
        Log(noRoom);
        return TAttempt::Final;
      }
      if (!refused.empty()) throw std::runtime_error(refused);
      throw TLocalError(r.SinkError);
    case E::Silent:
      throw std::runtime_error("Read timed out after 10000 ms");
    default:
      // Too many redirects is the server's answer, not a passing fault: no further attempt.
      if (r.Status >= 300 && r.Status < 400) {
        Log("HTTP文件下载：HTTP异常-文件: " + fileName + "-异常：" + r.Detail);
        return TAttempt::Final;
      }
      throw std::runtime_error(r.Detail);
  }
}

bool TOrdExutClass::DownloadFile(const std::string& URL, const std::string& FileName, int MaxRetries) {
  const std::string part = FileName + ".part";
  auto removePart = [&] {
    std::error_code ec;
    fs::remove(part, ec);
  };
  bool ok = SafeCall("OrdExut-> TOrdExutClass.DownloadFile: ", false, [&] {
    Log(Printf("HTTP文件下载：正在下载：\rURL: %s\r文件: %s", URL.c_str(), FileName.c_str()));
    if (FileName.empty() || URL.empty()) throw std::invalid_argument("no address or no file name");
    // A complete copy already there stays until the new one is whole (see below).
    removePart();  // left by an agent that was killed half-way: never continued across calls
    TTransfer transfer;
    const auto t0 = std::chrono::steady_clock::now();
    for (int attempt = 1; attempt <= MaxRetries; ++attempt) {
      Log(Printf("HTTP文件下载：第 %d 次尝试下载\rURL: %s\r文件: %s", attempt, URL.c_str(), FileName.c_str()));
      TAttempt outcome = TAttempt::Retry;
      bool local = false;
      try {
        outcome = DownloadAttempt(URL, FileName, part, transfer);
      } catch (const TLocalError& e) {
        Log("HTTP文件下载：文件下载异常-文件: " + FileName + "-异常：" + e.what());
        local = true;
      } catch (const std::exception& e) {
        Log("HTTP文件下载：文件下载异常-文件: " + FileName + "-异常：" + e.what());
      }
      Log("HTTP文件下载：释放资源");
      if (outcome == TAttempt::Done) {
        // The old copy goes only now, in the one rename that puts the verified new one in its place.
        std::error_code ec;
        const bool replacing = fs::exists(FileName, ec);
        if (replacing) Log("HTTP文件下载：文件存在,删除文件->" + FileName);
        fs::rename(part, FileName, ec);
        if (ec && replacing) {
          Log("HTTP文件下载：文件删除失败->" + FileName);
          return false;
        }
        if (ec) throw fs::filesystem_error("cannot rename", part, FileName, ec);
        return true;
      }
      // A full disk or a shutdown ends the download; the partial file goes at once to free the space.
      if (outcome == TAttempt::Final || local) return false;
      const auto pause = Settings.RetryPauseUnit * std::min(1 << attempt, 8);
      if (!SleepFor(pause, StopToken())) return false;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Log(Printf("HTTP文件下载：执行完成，耗时：%.2f 秒，文件: %s", secs, FileName.c_str()));
    return false;
  });
  if (!ok) removePart();
  return ok;
}

bool TOrdExutClass::DownloadAndCheck(const std::string& URL, const std::string& FileName, const std::string& Md5,
                                     const TCheckedDownloadTexts& texts, std::string& AMessage) {
  if (FileName.empty() || !DownloadFile(URL, FileName, 5)) {
    AMessage = texts.Failed;
    Log(AMessage);
    return false;
  }
  Log(texts.Downloaded);
  if (!SameText(FileMD5(FileName, false), Md5)) {
    fs::remove(FileName);
    AMessage = texts.Mismatch;
    Log(AMessage);
    return false;
  }
  return true;
}

}  // namespace zel
