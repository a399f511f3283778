// The Open API's exchange: one TCurlExchange per call, configured for HTTPS only, run, and its result turned
// into the reply text or a THttpError.
#include "agent/cloud_api/uHttpTransport.h"

#include "platform/uTextCharset.h"

namespace zel {
namespace {

std::string DecodeBody(std::string body, const std::string& contentType) {
  const std::string cs = CharsetOf(contentType);
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii") return body;
  if (auto text = platform::CharsetToUtf8(body, cs)) return *text;
  return body;  // an unknown charset: the bytes are taken as they are
}

void Configure(TCurlExchange& x, const THttpRequest& req, const TTransportOptions& opt) {
  x.SetUrl(req.Url);
  x.ReceiveToMemory(opt.MaxReplyBytes);
  if (req.Method == THttpRequest::TMethod::Post) {
    if (req.Form)
      x.SetPostForm(*req.Form);
    else
      x.SetPost(req.Body, req.ContentType);
  }
}

std::string Result(TCurlExchange& x, const TExchangeResult& r, const TTransportOptions& opt) {
  using E = TExchangeResult::TEnd;
  switch (r.End) {
    case E::Done:
      return DecodeBody(std::move(x.Body()), x.ContentType());
    case E::Stopped:
      throw THttpError("request abandoned: shutting down");
    case E::Overflow:
      throw THttpError("reply larger than " + std::to_string(opt.MaxReplyBytes) + " bytes");
    case E::Silent:
      throw THttpError("Read timed out after " + std::to_string(opt.ReadTimeout.count()) + " ms");
    default:
      throw THttpError(r.Detail);
  }
}

}  // namespace

std::string HttpsExchange(const THttpRequest& req, const TTransportOptions& opt, std::stop_token stop) {
  if (stop.stop_requested()) throw THttpError("request abandoned: shutting down");
  TExchangeOptions x;
  x.Protocols = "https";
  x.MaxRedirects = opt.MaxRedirects;
  x.CaFile = opt.CaFile;
  x.ConnectTimeout = opt.ConnectTimeout;
  x.SilenceLimit = opt.ReadTimeout;
  x.TotalLimit = opt.TotalLimit;
  try {
    TCurlExchange exchange(x);
    Configure(exchange, req, opt);
    auto r = exchange.Run(stop);
    return Result(exchange, r, opt);
  } catch (const THttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw THttpError(e.what());
  }
}

}  // namespace zel
