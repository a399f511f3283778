// One HTTP(S) exchange over libcurl, owned from set-up to result: the handles, the TLS policy (TLS 1.2 or
// newer, certificate and host name verified, an optional CA file), bounded waits with a silence timer, a cap on
// what is kept in memory, and an immediate end when the owner asks to stop. The Open API transport, the network
// probe, the downloader and the uploader are its users.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace zel {

// A part of a multipart/form-data body: `Data` inline, or the contents of `FilePath` when that is set.
struct TMultipartPart {
  std::string Name;
  std::string Data;
  std::string FilePath;
  std::string FileName;     // sent as the part's file name when set
  std::string ContentType;  // the part's type when set
};
using TMultipartForm = std::vector<TMultipartPart>;

class TCurlConnections;

// How an exchange may behave. The TLS policy is not an option: it is always applied.
struct TExchangeOptions {
  std::string Protocols = "https";  // schemes allowed for the address and for every redirect
  bool FollowRedirects = true;
  long MaxRedirects = 5;
  std::string CaFile;  // PEM bundle trusted instead of the system roots; empty: the system roots
  std::chrono::milliseconds ConnectTimeout{5000};
  // No byte in either direction for this long, once the connection (TLS included) stands, ends the exchange.
  std::chrono::milliseconds SilenceLimit{10000};
  // Bound for exchanges that never end; zero: none (downloads, which the silence timer bounds instead).
  std::chrono::milliseconds TotalLimit{60000};
  bool FailOnHttpError = true;  // a final status of 300 or above ends the exchange before its body is taken
  std::string UserAgent;        // empty: none sent
  // Null: the exchange opens a connection of its own and closes it at the end. Set: the connection the last
  // exchange through the same keeper left open to the same peer is used again when it is still alive, and the
  // one used is left open for the next (not owned; it must outlive the exchange).
  TCurlConnections* Connections = nullptr;
};

// How an exchange ended.
struct TExchangeResult {
  enum class TEnd {
    Done,        // a complete answer (with FailOnHttpError: below 300)
    HttpError,   // a final status of 300 or above while FailOnHttpError
    Stopped,     // the stop token fired
    Silent,      // the silence limit ran out
    Overflow,    // the reply outgrew the memory cap
    SinkFailed,  // the file being written refused bytes (SinkError says why), or the body-start hook refused
    Failed       // anything else: resolution, connection, TLS, total limit, protocol
  };
  TEnd End = TEnd::Failed;
  long Status = 0;          // the last response's status; 0 when none arrived
  std::string CurlText;     // libcurl's short text for its result code ("Timeout was reached" for Silent)
  std::string Detail;       // libcurl's detailed error text when it gave one, else CurlText
  std::string SinkError;    // SinkFailed: the write error
  bool Ok() const { return End == TEnd::Done; }
};

// Keeps the connection of one exchange open for the next one to the same peer, for a caller that asks the same
// server again and again. Exchanges through one keeper run one at a time (Run waits for the one before).
class TCurlConnections {
 public:
  TCurlConnections();  // throws std::runtime_error when libcurl refuses a handle
  ~TCurlConnections();
  TCurlConnections(const TCurlConnections&) = delete;
  TCurlConnections& operator=(const TCurlConnections&) = delete;

  // The last exchange through this keeper got a whole answer, so its connection may still be open.
  bool MayHoldConnection() const;

 private:
  friend class TCurlExchange;
  struct TState;
  std::unique_ptr<TState> F;
};

class TCurlExchange {
 public:
  // Called once the headers of the final response are in, before any body byte is delivered. Arguments: the
  // status and the announced body length (-1 when unknown). False ends the exchange as SinkFailed.
  using TBodyStart = std::function<bool(long status, int64_t length)>;

  // Creates the handles and applies the options and the TLS policy; throws std::runtime_error when libcurl
  // refuses a handle or an option.
  explicit TCurlExchange(const TExchangeOptions& options);
  ~TCurlExchange();
  TCurlExchange(const TCurlExchange&) = delete;
  TCurlExchange& operator=(const TCurlExchange&) = delete;

  // Configuration; each throws std::runtime_error when libcurl refuses it. Default method: GET.
  void SetUrl(const std::string& url);
  void SetHead();
  void SetPost(std::string body, const std::string& contentType);
  // POST with the contents of `path` as the body, streamed; throws when the file cannot be opened.
  void SetPostFile(const std::string& path, const std::string& contentType);
  void SetPostForm(const TMultipartForm& form);
  void AddHeader(const std::string& line);
  // Asks for the bytes from `offset` on ("Range: bytes=offset-").
  void SetResumeFrom(int64_t offset);
  // The body is kept in memory, at most `cap` bytes (more ends the exchange as Overflow). The default.
  void ReceiveToMemory(size_t cap);
  // The body is written to `file` (not owned; it stays open), from its current position. A short write ends
  // the exchange as SinkFailed with the system's error text.
  void ReceiveToFile(std::FILE* file);
  void OnBodyStart(TBodyStart hook);

  // Performs the exchange on the calling thread. Never throws; may be called once.
  TExchangeResult Run(std::stop_token stop = {});

  // After Run: the body kept in memory, the response headers of the final response (names in lower case)
  // and its content type.
  std::string& Body();
  std::string Header(const std::string& lowerName) const;
  std::string ContentType() const;
  int64_t BytesReceived() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string CharsetOf(const std::string& contentType);

}  // namespace zel
