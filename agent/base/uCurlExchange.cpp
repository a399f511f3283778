// libcurl's multi interface drives each exchange, so a stop request wakes the wait (curl_multi_wakeup) instead
// of running out the time-outs. Every handle the easy handle points at lives in TState and is declared before
// the handle, so it outlives it; the multi handle is the thread's (TThreadMulti) or a keeper's, and the easy
// handle leaves it before Run returns.
#include "agent/base/uCurlExchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "agent/base/uCurlShare.h"
#include "agent/base/uHttpHeaders.h"
#include "core/uText.h"

namespace zel {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl initialisation failed");
  });
}

struct TEasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TMultiFree {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct TSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct TMimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct TFileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Each thread drives its exchanges through a multi handle of its own that lives as long as the thread: the
// handle's wake-up pair is made once, and libcurl keeps the trusted certificates it loaded there, so a thread
// that calls the cloud every half minute parses the CA bundle (the system's holds some 140 certificates) once,
// not at every handshake. Connections are still not kept (each exchange forbids their reuse).
class TThreadMulti {
 public:
  // The calling thread's handle for one exchange; an exchange started while another one runs on the same
  // thread (from one of its callbacks) gets a handle of its own.
  class TUse {
   public:
    TUse() {
      TThreadMulti& t = Mine();
      if (!t.FBusy) {
        if (!t.FHandle) t.FHandle.reset(curl_multi_init());
        t.FBusy = true;
        FShared = &t;
        FHandle = t.FHandle.get();
      } else {
        FPrivate.reset(curl_multi_init());
        FHandle = FPrivate.get();
      }
    }
    ~TUse() {
      if (FShared) FShared->FBusy = false;
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    CURLM* Handle() const { return FHandle; }

   private:
    TThreadMulti* FShared = nullptr;
    std::unique_ptr<CURLM, TMultiFree> FPrivate;
    CURLM* FHandle = nullptr;
  };

 private:
  static TThreadMulti& Mine() {
    thread_local TThreadMulti t;
    return t;
  }
  std::unique_ptr<CURLM, TMultiFree> FHandle;
  bool FBusy = false;
};

}  // namespace

// The connections live in the multi handle's cache: an easy handle removed from it hands its connection back.
struct TCurlConnections::TState {
  std::mutex Busy;
  std::atomic<bool> Answered{false};
  std::unique_ptr<CURLM, TMultiFree> Multi;
};

TCurlConnections::TCurlConnections() : F(std::make_unique<TState>()) {
  GlobalInit();
  F->Multi.reset(curl_multi_init());
  if (!F->Multi) throw std::runtime_error("curl: cannot create a handle");
  curl_multi_setopt(F->Multi.get(), CURLMOPT_MAXCONNECTS, 1L);
}

TCurlConnections::~TCurlConnections() = default;

bool TCurlConnections::MayHoldConnection() const { return F->Answered; }

struct TCurlExchange::TState {
  TExchangeOptions Options;
  char ErrBuf[CURL_ERROR_SIZE] = {0};
  // Request side.
  std::string PostBody;
  std::unique_ptr<std::FILE, TFileClose> PostFile;
  std::unique_ptr<curl_slist, TSlistFree> Headers;
  std::unique_ptr<curl_mime, TMimeFree> Mime;
  // Response side.
  std::string Body;
  size_t Cap = 4u << 20;
  bool Overflow = false;
  std::FILE* File = nullptr;
  std::string SinkError;
  bool SinkFailed = false;
  // A final answer of 300 to 399 (a redirect with no address to follow, "not modified") under FailOnHttpError:
  // an error as 400 and above are, its body not taken.
  bool Unfollowed = false;
  TBodyStart BodyStart;
  bool BodyStarted = false;
  THttpHeaders ResponseHeaders;
  int64_t Received = 0;
  // Silence timer: curl's low-speed limit averages over a window and lets a silent peer hold the call for
  // longer, so the last movement is tracked here.
  std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();
  curl_off_t Seen = -1;
  bool Silent = false;
  bool Ran = false;
  std::unique_ptr<CURL, TEasyFree> Easy;

  template <class T>
  void Set(CURLoption opt, T value) {
    if (CURLcode rc = curl_easy_setopt(Easy.get(), opt, value); rc != CURLE_OK)
      throw std::runtime_error(std::string("curl option failed: ") + curl_easy_strerror(rc));
  }

  // The final response's headers are in: redirects that curl follows and interim answers are not final.
  bool FinalResponse() const {
    const long status = ResponseHeaders.Status();
    if (status < 200) return false;
    if (Options.FollowRedirects && status >= 300 && status < 400 && ResponseHeaders.Has("location")) return false;
    return true;
  }

  bool StartBody() {
    if (BodyStarted) return true;
    BodyStarted = true;
    if (!BodyStart) return true;
    curl_off_t length = -1;
    curl_easy_getinfo(Easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!BodyStart(ResponseHeaders.Status(), static_cast<int64_t>(length))) {
      SinkFailed = true;
      if (SinkError.empty()) SinkError = "the answer was refused";
      return false;
    }
    return true;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TState*>(user);
    const size_t n = size * count;
    if (s->ResponseHeaders.Take(std::string_view(data, n)) && s->FinalResponse()) {
      const long status = s->ResponseHeaders.Status();
      s->Unfollowed = s->Options.FailOnHttpError && status >= 300 && status < 400;
      const bool failing = s->Options.FailOnHttpError && status >= 300;
      if (!failing && !s->StartBody()) return 0;
    }
    return n;
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TState*>(user);
    const size_t n = size * count;
    if (s->Unfollowed || !s->StartBody()) return 0;
    if (s->File) {
      if (std::fwrite(data, 1, n, s->File) != n) {
        s->SinkFailed = true;
        s->SinkError = std::strerror(errno);
        return 0;  // makes curl end the transfer with a write error
      }
    } else {
      if (s->Body.size() + n > s->Cap) {
        s->Overflow = true;
        return 0;
      }
      s->Body.append(data, n);
    }
    s->Received += static_cast<int64_t>(n);
    return n;
  }

  static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<TState*>(user);
    size_t got = std::fread(buffer, size, count, s->PostFile.get());
    if (got == 0 && std::ferror(s->PostFile.get())) return CURL_READFUNC_ABORT;
    return got;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* s = static_cast<TState*>(user);
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = dlnow + ulnow;
    if (!s->Connected() || moved != s->Seen) {
      s->Seen = moved;
      s->Last = now;
      return 0;
    }
    if (now - s->Last >= s->Options.SilenceLimit) {
      s->Silent = true;
      return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
  }

  // The connection stands: TCP for plain HTTP, TLS too for HTTPS. A kept connection that is used again has
  // no connect time of its own; the request being under way (the pre-transfer time) says it stands.
  bool Connected() const {
    char* scheme = nullptr;
    curl_easy_getinfo(Easy.get(), CURLINFO_SCHEME, &scheme);
    curl_off_t t = 0;
    const bool tls = scheme && Lower(scheme) == "https";
    curl_easy_getinfo(Easy.get(), tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &t);
    if (t != 0) return true;
    curl_easy_getinfo(Easy.get(), CURLINFO_PRETRANSFER_TIME_T, &t);
    return t != 0;
  }
};

TCurlExchange::TCurlExchange(const TExchangeOptions& options) : F(std::make_unique<TState>()) {
  GlobalInit();
  F->Options = options;
  F->Easy.reset(curl_easy_init());
  if (!F->Easy) throw std::runtime_error("curl: cannot create a handle");
  const auto& o = F->Options;
  F->Set(CURLOPT_ERRORBUFFER, F->ErrBuf);
  F->Set(CURLOPT_NOSIGNAL, 1L);
  F->Set(CURLOPT_PROTOCOLS_STR, o.Protocols.c_str());
  F->Set(CURLOPT_REDIR_PROTOCOLS_STR, o.Protocols.c_str());
  F->Set(CURLOPT_FOLLOWLOCATION, o.FollowRedirects ? 1L : 0L);
  F->Set(CURLOPT_MAXREDIRS, o.MaxRedirects);
  F->Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (!o.Connections) {
    F->Set(CURLOPT_FRESH_CONNECT, 1L);
    F->Set(CURLOPT_FORBID_REUSE, 1L);
  }
  // A connection of its own, but the TLS session of the last exchange with the same peer is resumed.
  AttachCurlShare(F->Easy.get());
  F->Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  F->Set(CURLOPT_SSL_VERIFYPEER, 1L);
  F->Set(CURLOPT_SSL_VERIFYHOST, 2L);
  // One PEM bundle and no certificate folder: the CA file is trusted instead of the system roots, not beside
  // them, and without a folder libcurl may keep the certificates it loaded for the thread's next handshakes
  // (re-read after an hour, so a renewed bundle is taken up).
  if (!o.CaFile.empty()) F->Set(CURLOPT_CAINFO, o.CaFile.c_str());
  F->Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  F->Set(CURLOPT_CA_CACHE_TIMEOUT, 3600L);
  F->Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.ConnectTimeout.count()));
  F->Set(CURLOPT_TIMEOUT_MS, static_cast<long>(o.TotalLimit.count()));
  F->Set(CURLOPT_NOPROGRESS, 0L);
  F->Set(CURLOPT_XFERINFOFUNCTION, &TState::OnProgress);
  F->Set(CURLOPT_XFERINFODATA, F.get());
  F->Set(CURLOPT_FAILONERROR, o.FailOnHttpError ? 1L : 0L);
  F->Set(CURLOPT_WRITEFUNCTION, &TState::OnWrite);
  F->Set(CURLOPT_WRITEDATA, F.get());
  F->Set(CURLOPT_HEADERFUNCTION, &TState::OnHeader);
  F->Set(CURLOPT_HEADERDATA, F.get());
  if (!o.UserAgent.empty()) F->Set(CURLOPT_USERAGENT, o.UserAgent.c_str());
  F->Set(CURLOPT_HTTPGET, 1L);
}

TCurlExchange::~TCurlExchange() = default;

void TCurlExchange::SetUrl(const std::string& url) { F->Set(CURLOPT_URL, url.c_str()); }

void TCurlExchange::SetHead() { F->Set(CURLOPT_NOBODY, 1L); }

void TCurlExchange::SetPost(std::string body, const std::string& contentType) {
  F->PostBody = std::move(body);
  F->Set(CURLOPT_POST, 1L);
  F->Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(F->PostBody.size()));
  F->Set(CURLOPT_POSTFIELDS, F->PostBody.data());
  if (!contentType.empty()) AddHeader("Content-Type: " + contentType);
  // No "Expect: 100-continue" round trip before the body.
  AddHeader("Expect:");
}

void TCurlExchange::SetPostFile(const std::string& path, const std::string& contentType) {
  F->PostFile.reset(std::fopen(path.c_str(), "rb"));
  if (!F->PostFile) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error("cannot read " + path + ": " + ec.message());
  F->Set(CURLOPT_POST, 1L);
  F->Set(CURLOPT_READFUNCTION, &TState::OnRead);
  F->Set(CURLOPT_READDATA, F.get());
  F->Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  if (!contentType.empty()) AddHeader("Content-Type: " + contentType);
  AddHeader("Expect:");
}

void TCurlExchange::SetPostForm(const TMultipartForm& form) {
  F->Mime.reset(curl_mime_init(F->Easy.get()));
  if (!F->Mime) throw std::runtime_error("curl: cannot create a form");
  for (const auto& p : form) {
    curl_mimepart* part = curl_mime_addpart(F->Mime.get());
    curl_mime_name(part, p.Name.c_str());
    if (!p.FilePath.empty()) {
      if (curl_mime_filedata(part, p.FilePath.c_str()) != CURLE_OK)
        throw std::runtime_error("cannot read form file " + p.FilePath);
    } else {
      curl_mime_data(part, p.Data.data(), p.Data.size());
    }
    if (!p.FileName.empty()) curl_mime_filename(part, p.FileName.c_str());
    if (!p.ContentType.empty()) curl_mime_type(part, p.ContentType.c_str());
  }
  F->Set(CURLOPT_MIMEPOST, F->Mime.get());
  AddHeader("Expect:");
}

void TCurlExchange::AddHeader(const std::string& line) {
  curl_slist* l = curl_slist_append(F->Headers.get(), line.c_str());
  if (!l) throw std::runtime_error("curl: cannot add a header");
  (void)F->Headers.release();
  F->Headers.reset(l);
  F->Set(CURLOPT_HTTPHEADER, F->Headers.get());
}

void TCurlExchange::SetResumeFrom(int64_t offset) {
  F->Set(CURLOPT_RANGE, (std::to_string(offset) + "-").c_str());
}

void TCurlExchange::ReceiveToMemory(size_t cap) {
  F->File = nullptr;
  F->Cap = cap;
}

void TCurlExchange::ReceiveToFile(std::FILE* file) {
  F->File = file;
  // Larger reads than curl's 16 KiB default halve the calls per byte on a fast link.
  F->Set(CURLOPT_BUFFERSIZE, 256L * 1024);
}

void TCurlExchange::OnBodyStart(TBodyStart hook) { F->BodyStart = std::move(hook); }

TExchangeResult TCurlExchange::Run(std::stop_token stop) {
  TExchangeResult r;
  auto finish = [&](TExchangeResult::TEnd end, CURLcode code) {
    r.End = end;
    curl_easy_getinfo(F->Easy.get(), CURLINFO_RESPONSE_CODE, &r.Status);
    r.CurlText = end == TExchangeResult::TEnd::Silent ? curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)
                                                        : curl_easy_strerror(code);
    std::string detail = F->ErrBuf[0] && end != TExchangeResult::TEnd::Silent ? std::string(F->ErrBuf) : r.CurlText;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    r.Detail = detail;
    r.SinkError = F->SinkError;
    return r;
  };
  if (F->Ran) {
    r.Detail = r.CurlText = "exchange already run";
    return r;
  }
  F->Ran = true;
  if (stop.stop_requested()) return finish(TExchangeResult::TEnd::Stopped, CURLE_ABORTED_BY_CALLBACK);
  CURL* h = F->Easy.get();
  std::unique_lock<std::mutex> busy;
  if (TCurlConnections* kept = F->Options.Connections) busy = std::unique_lock<std::mutex>(kept->F->Busy);
  std::optional<TThreadMulti::TUse> own;
  CURLM* multi = F->Options.Connections ? F->Options.Connections->F->Multi.get() : own.emplace().Handle();
  if (!multi || curl_multi_add_handle(multi, h) != CURLM_OK)
    return finish(TExchangeResult::TEnd::Failed, CURLE_FAILED_INIT);
  std::atomic<bool> stopped{false};
  CURLcode result = CURLE_OK;
  bool done = false;
  {
    // Declared after the handles, so it is gone before they are released.
    std::stop_callback onStop(stop, [&] {
      stopped = true;
      curl_multi_wakeup(multi);
    });
    int running = 1;
    while (running) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (!running) break;
      if (stopped) break;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE && m->easy_handle == h) {
        result = m->data.result;
        done = true;
      }
  }
  curl_multi_remove_handle(multi, h);
  if (TCurlConnections* kept = F->Options.Connections)
    kept->F->Answered = done && (result == CURLE_OK || result == CURLE_HTTP_RETURNED_ERROR);
  if (!done) return finish(stopped ? TExchangeResult::TEnd::Stopped : TExchangeResult::TEnd::Failed, CURLE_FAILED_INIT);
  using E = TExchangeResult::TEnd;
  if (F->Unfollowed) {
    auto unfollowed = finish(E::HttpError, CURLE_HTTP_RETURNED_ERROR);
    unfollowed.Detail = "The requested URL returned error: " + std::to_string(unfollowed.Status);
    return unfollowed;
  }
  if (result == CURLE_OK) return finish(E::Done, result);
  if (F->Overflow) return finish(E::Overflow, result);
  if (F->SinkFailed) return finish(E::SinkFailed, result);
  if (F->Silent) return finish(E::Silent, result);
  if (result == CURLE_HTTP_RETURNED_ERROR) return finish(E::HttpError, result);
  return finish(E::Failed, result);
}

std::string& TCurlExchange::Body() { return F->Body; }

std::string TCurlExchange::Header(const std::string& lowerName) const {
  return F->ResponseHeaders.Get(lowerName);
}

std::string TCurlExchange::ContentType() const {
  char* ct = nullptr;
  curl_easy_getinfo(F->Easy.get(), CURLINFO_CONTENT_TYPE, &ct);
  return ct ? std::string(ct) : std::string();
}

int64_t TCurlExchange::BytesReceived() const { return F->Received; }

std::string CharsetOf(const std::string& contentType) {
  std::string ct = Lower(contentType);
  auto p = ct.find("charset=");
  if (p == std::string::npos) return {};
  std::string cs = ct.substr(p + 8);
  auto end = cs.find_first_of("; \t");
  if (end != std::string::npos) cs.resize(end);
  cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
  return cs;
}

}  // namespace zel
