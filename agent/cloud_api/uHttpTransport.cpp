// libcurl behind the Open API client. Each exchange gets its own easy handle and its own multi handle, so the
// wait can be woken by a stop request instead of running out its time-outs.
#include "agent/cloud_api/uHttpTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include "agent/base/uCurlShare.h"
#include "platform/uTextCharset.h"

namespace zel {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw THttpError("curl initialisation failed");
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

struct TSink {
  std::string Body;
  size_t Limit = 0;
  bool Overflow = false;
};

// The read time-out: no byte in either direction for this long once the connection (TLS included) stands.
// curl's own low-speed limit averages over a window and lets a silent peer hold the call for longer.
struct TIdleWatch {
  CURL* Handle = nullptr;
  std::chrono::milliseconds Limit{0};
  std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();
  curl_off_t Seen = -1;
  bool Expired = false;
};

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  (void)dltotal;
  (void)ultotal;
  auto* w = static_cast<TIdleWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t connected = 0;
  curl_easy_getinfo(w->Handle, CURLINFO_APPCONNECT_TIME_T, &connected);
  const curl_off_t moved = dlnow + ulnow;
  if (connected == 0 || moved != w->Seen) {
    w->Seen = moved;
    w->Last = now;
    return 0;
  }
  if (now - w->Last >= w->Limit) {
    w->Expired = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
  }
  return 0;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const size_t n = size * count;
  if (sink->Body.size() + n > sink->Limit) {
    sink->Overflow = true;
    return 0;  // makes curl end the transfer with a write error
  }
  sink->Body.append(data, n);
  return n;
}

template <class T>
void Set(CURL* h, CURLoption opt, T value) {
  if (CURLcode rc = curl_easy_setopt(h, opt, value); rc != CURLE_OK)
    throw THttpError(std::string("curl option failed: ") + curl_easy_strerror(rc));
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string CharsetOf(const char* contentType) {
  if (!contentType) return {};
  std::string ct(contentType);
  std::transform(ct.begin(), ct.end(), ct.begin(), [](unsigned char c) { return std::tolower(c); });
  auto p = ct.find("charset=");
  if (p == std::string::npos) return {};
  std::string cs = ct.substr(p + 8);
  auto end = cs.find_first_of("; \t");
  if (end != std::string::npos) cs.resize(end);
  cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
  return cs;
}

std::string DecodeBody(std::string body, const char* contentType) {
  const std::string cs = CharsetOf(contentType);
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii") return body;
  if (auto text = platform::CharsetToUtf8(body, cs)) return *text;
  return body;  // an unknown charset: the bytes are taken as they are
}

curl_mime* BuildForm(CURL* h, const TMultipartForm& form) {
  curl_mime* mime = curl_mime_init(h);
  if (!mime) throw THttpError("curl: cannot create a form");
  for (const auto& p : form) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, p.Name.c_str());
    if (!p.FilePath.empty()) {
      if (curl_mime_filedata(part, p.FilePath.c_str()) != CURLE_OK) {
        curl_mime_free(mime);
        throw THttpError("cannot read form file " + p.FilePath);
      }
    } else {
      curl_mime_data(part, p.Data.data(), p.Data.size());
    }
    if (!p.FileName.empty()) curl_mime_filename(part, p.FileName.c_str());
    if (!p.ContentType.empty()) curl_mime_type(part, p.ContentType.c_str());
  }
  return mime;
}

}  // namespace

std::string HttpsExchange(const THttpRequest& req, const TTransportOptions& opt, std::stop_token stop) {
  GlobalInit();
  if (stop.stop_requested()) throw THttpError("request abandoned: shutting down");
  // What the easy handle points at is declared first, so it outlives the handle.
  char errbuf[CURL_ERROR_SIZE] = {0};
  TSink sink;
  sink.Limit = opt.MaxReplyBytes;
  std::unique_ptr<curl_slist, TSlistFree> headers;
  std::unique_ptr<curl_mime, TMimeFree> mime;
  std::unique_ptr<CURLM, TMultiFree> multi(curl_multi_init());
  std::unique_ptr<CURL, TEasyFree> easy(curl_easy_init());
  if (!easy || !multi) throw THttpError("curl: cannot create a handle");
  CURL* h = easy.get();

  Set(h, CURLOPT_URL, req.Url.c_str());
  Set(h, CURLOPT_ERRORBUFFER, errbuf);
  Set(h, CURLOPT_NOSIGNAL, 1L);
  Set(h, CURLOPT_PROTOCOLS_STR, "https");
  Set(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  Set(h, CURLOPT_FOLLOWLOCATION, 1L);
  Set(h, CURLOPT_MAXREDIRS, opt.MaxRedirects);
  Set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(h, CURLOPT_FRESH_CONNECT, 1L);
  Set(h, CURLOPT_FORBID_REUSE, 1L);
  // A connection of its own, but the TLS session of the last exchange with the same peer is resumed.
  AttachCurlShare(h);
  Set(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  Set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!opt.CaFile.empty()) Set(h, CURLOPT_CAINFO, opt.CaFile.c_str());
  Set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.ConnectTimeout.count()));
  TIdleWatch idle;
  idle.Handle = h;
  idle.Limit = opt.ReadTimeout;
  Set(h, CURLOPT_NOPROGRESS, 0L);
  Set(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Set(h, CURLOPT_XFERINFODATA, &idle);
  Set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opt.TotalLimit.count()));
  Set(h, CURLOPT_FAILONERROR, 1L);
  Set(h, CURLOPT_WRITEFUNCTION, &OnWrite);
  Set(h, CURLOPT_WRITEDATA, &sink);

  auto addHeader = [&](const std::string& line) {
    curl_slist* l = curl_slist_append(headers.get(), line.c_str());
    if (!l) throw THttpError("curl: cannot add a header");
    (void)headers.release();
    headers.reset(l);
  };
  if (req.Method == THttpRequest::TMethod::Post) {
    if (req.Form) {
      mime.reset(BuildForm(h, *req.Form));
      Set(h, CURLOPT_MIMEPOST, mime.get());
    } else {
      Set(h, CURLOPT_POST, 1L);
      Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
      Set(h, CURLOPT_POSTFIELDS, req.Body.data());
      if (!req.ContentType.empty()) addHeader("Content-Type: " + req.ContentType);
    }
    // No "Expect: 100-continue" round trip before the body.
    addHeader("Expect:");
  } else {
    Set(h, CURLOPT_HTTPGET, 1L);
  }
  if (headers) Set(h, CURLOPT_HTTPHEADER, headers.get());

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) throw THttpError("curl: cannot start the exchange");
  std::atomic<bool> stopped{false};
  {
    // Declared after the handles, so it is gone before they are released.
    std::stop_callback onStop(stop, [&] {
      stopped = true;
      curl_multi_wakeup(multi.get());
    });
    int running = 1;
    while (running) {
      CURLMcode mc = curl_multi_perform(multi.get(), &running);
      if (mc != CURLM_OK) {
        curl_multi_remove_handle(multi.get(), h);
        throw THttpError(std::string("curl: ") + curl_multi_strerror(mc));
      }
      if (!running) break;
      if (stopped) {
        curl_multi_remove_handle(multi.get(), h);
        throw THttpError("request abandoned: shutting down");
      }
      mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) {
        curl_multi_remove_handle(multi.get(), h);
        throw THttpError(std::string("curl: ") + curl_multi_strerror(mc));
      }
    }
  }
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
    if (m->msg == CURLMSG_DONE && m->easy_handle == h) result = m->data.result;
  curl_multi_remove_handle(multi.get(), h);

  if (result != CURLE_OK) {
    if (sink.Overflow)
      throw THttpError("reply larger than " + std::to_string(opt.MaxReplyBytes) + " bytes");
    if (idle.Expired)
      throw THttpError("Read timed out after " + std::to_string(opt.ReadTimeout.count()) + " ms");
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    throw THttpError(text);
  }
  char* contentType = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
  return DecodeBody(std::move(sink.Body), contentType);
}

}  // namespace zel
