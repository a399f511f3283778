// One HTTPS exchange on a connection of its own (libcurl over OpenSSL): TLS 1.2 or newer, the certificate and
// host name always verified, bounded waits, and abandoned at once when the owner asks to stop.
#pragma once
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/base/uCurlExchange.h"

namespace zel {

struct THttpRequest {
  enum class TMethod { Get, Post };
  TMethod Method = TMethod::Get;
  std::string Url;
  std::string Body;                         // POST body, sent as is
  std::string ContentType;                  // POST content type
  const TMultipartForm* Form = nullptr;     // POST as multipart/form-data instead of Body
};

struct TTransportOptions {
  std::string CaFile;  // PEM bundle trusted instead of the system roots; empty: the system roots
  std::chrono::milliseconds ConnectTimeout{5000};
  // No byte for this long (after connecting) ends the exchange.
  std::chrono::milliseconds ReadTimeout{10000};
  // Bounds for replies that never end or never stop growing.
  std::chrono::milliseconds TotalLimit{60000};
  size_t MaxReplyBytes = 4u << 20;
  long MaxRedirects = 5;
};

// Raised for every failure of an exchange; what() is the text for the log.
class THttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Performs `req` on a fresh connection and answers the reply body as UTF-8 (decoded from the charset the reply
// declares). Redirects are followed (HTTPS only). An HTTP status of 400 or above, a time-out, a TLS or
// connection failure, an oversized reply or a stop request raises THttpError. Thread-safe.
std::string HttpsExchange(const THttpRequest& req, const TTransportOptions& opt, std::stop_token stop = {});

}  // namespace zel
