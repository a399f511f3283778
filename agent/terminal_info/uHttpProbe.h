// Small HTTP exchanges of the network collector (reachability probe, public-address echo) over libcurl, with
// finite time limits and an immediate end when the agent shuts down.
#pragma once
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace zel {

class TCurlConnections;

struct THttpProbeRequest {
  std::string Url;
  bool Head = false;                                   // HEAD instead of GET
  std::chrono::milliseconds ConnectTimeout{15000};
  std::chrono::milliseconds ReadTimeout{10000};        // longest silence once connected
  std::chrono::milliseconds TotalTimeout{30000};
  size_t MaxBody = 4096;                               // a longer body is an error
  // Set: the connection of the last probe through it is asked again while it lives (see HttpProbe).
  TCurlConnections* Connections = nullptr;
};

struct THttpProbeResult {
  bool Answered = false;  // a complete HTTP answer arrived (any status)
  long Status = 0;
  std::string Body;
  std::string Error;      // why there is no answer, or the status line text for an error status
};

// One exchange; redirects are not followed (a redirect is an answer with its 3xx status). Returns at once when
// `stop` is requested, with Answered false. Never throws.
// With `Connections`, a connection the last answer left open is used again. A kept connection that has died
// without a word (the link went down or changed under it) must not make the host look silent: an answer has
// `kKeptConnectionSilence` to come on it, and without one the question is asked again on a new connection
// with the request's own time limits.
inline constexpr std::chrono::milliseconds kKeptConnectionSilence{3000};
THttpProbeResult HttpProbe(const THttpProbeRequest& request, std::stop_token stop = {});

}  // namespace zel
