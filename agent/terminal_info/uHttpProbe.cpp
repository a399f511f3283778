// libcurl's multi interface, so that a stop request can wake the wait (curl_multi_wakeup) instead of waiting
// for the next progress tick.
#include "agent/terminal_info/uHttpProbe.h"

#include <curl/curl.h>

#include <mutex>

namespace zel {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TBody {
  std::string* Text;
  size_t Max;
  bool TooLong = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* b = static_cast<TBody*>(user);
  size_t n = size * count;
  if (b->Text->size() + n > b->Max) {
    b->TooLong = true;
    return 0;  // ends the transfer with a write error
  }
  b->Text->append(data, n);
  return n;
}

}  // namespace

THttpProbeResult HttpProbe(const THttpProbeRequest& request, std::stop_token stop) {
  THttpProbeResult r;
  GlobalInit();
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    r.Error = "cannot create an HTTP client";
    return r;
  }
  TBody body{&r.Body, request.MaxBody};
  curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOBODY, request.Head ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.TotalTimeout.count()));
  // Less than one byte per second for the read time-out counts as a dead peer.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.ReadTimeout.count() + 999) / 1000));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_multi_add_handle(multi, easy);

  CURLcode done = CURLE_OK;
  bool finished = false;
  {
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    while (!finished && !stop.stop_requested()) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE) {
          done = m->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  if (stop.stop_requested() && !finished) {
    r.Error = "stopped";
  } else if (!finished) {
    r.Error = "HTTP client failure";
  } else if (done != CURLE_OK) {
    r.Error = body.TooLong ? "reply longer than " + std::to_string(request.MaxBody) + " bytes" : curl_easy_strerror(done);
  } else {
    r.Answered = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.Status);
    if (r.Status < 200 || r.Status > 299) r.Error = "HTTP status " + std::to_string(r.Status);
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  return r;
}

}  // namespace zel
