// The probe's exchange: one TCurlExchange that takes any status as an answer and follows no redirect.
#include "agent/terminal_info/uHttpProbe.h"

#include <algorithm>

#include "agent/base/uCurlExchange.h"

namespace zel {

namespace {

THttpProbeResult ProbeOnce(const THttpProbeRequest& request, std::chrono::milliseconds silence,
                           std::chrono::milliseconds total, std::stop_token stop) {
  THttpProbeResult r;
  TExchangeOptions o;
  o.Protocols = "http,https";
  o.FollowRedirects = false;
  o.ConnectTimeout = request.ConnectTimeout;
  o.SilenceLimit = silence;
  o.TotalLimit = total;
  o.FailOnHttpError = false;
  o.Connections = request.Connections;
  TExchangeResult x;
  try {
    TCurlExchange exchange(o);
    exchange.SetUrl(request.Url);
    if (request.Head) exchange.SetHead();
    exchange.ReceiveToMemory(request.MaxBody);
    x = exchange.Run(stop);
    if (x.Ok()) r.Body = std::move(exchange.Body());
  } catch (const std::exception&) {
    r.Error = "cannot create an HTTP client";
    return r;
  }
  using E = TExchangeResult::TEnd;
  switch (x.End) {
    case E::Done:
      r.Answered = true;
      r.Status = x.Status;
      if (r.Status < 200 || r.Status > 299) r.Error = "HTTP status " + std::to_string(r.Status);
      break;
    case E::Stopped:
      r.Error = "stopped";
      break;
    case E::Overflow:
      r.Error = "reply longer than " + std::to_string(request.MaxBody) + " bytes";
      break;
    default:
      r.Error = x.CurlText;
  }
  return r;
}

}  // namespace

THttpProbeResult HttpProbe(const THttpProbeRequest& request, std::stop_token stop) {
  if (request.Connections && request.Connections->MayHoldConnection()) {
    const auto silence = std::min(request.ReadTimeout, kKeptConnectionSilence);
    auto r = ProbeOnce(request, silence, request.ConnectTimeout + silence, stop);
    if (r.Answered || stop.stop_requested()) return r;
  }
  return ProbeOnce(request, request.ReadTimeout, request.TotalTimeout, stop);
}

}  // namespace zel
