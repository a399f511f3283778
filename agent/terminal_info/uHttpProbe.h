// Small HTTP exchanges of the network collector (reachability probe, public-address echo) over libcurl, with
// finite time limits and an immediate end when the agent shuts down.
#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace zel {

struct THttpProbeRequest {
  std::string Url;
  bool Head = false;                                   // HEAD instead of GET
  std::chrono::milliseconds ConnectTimeout{15000};
  std::chrono::milliseconds ReadTimeout{10000};        // longest silence once connected
  std::chrono::milliseconds TotalTimeout{30000};
  size_t MaxBody = 4096;                               // a longer body is an error
};

struct THttpProbeResult {
  bool Answered = false;  // a complete HTTP answer arrived (any status)
  long Status = 0;
  std::string Body;
  std::string Error;      // why there is no answer, or the status line text for an error status
};

// One exchange; redirects are not followed (a redirect is an answer with its 3xx status). Returns at once when
// `stop` is requested, with Answered false. Never throws.
THttpProbeResult HttpProbe(const THttpProbeRequest& request, std::stop_token stop = {});

}  // namespace zel
