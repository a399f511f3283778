// Faults the control API asks the cloud to inject into its answers: per path (or every path), for a number of
// requests or until cleared.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::devcloud {

struct TFault {
  std::string Path = "*";  // an exact request path, or "*" for every path
  // "code": {"code": Code}; "code_string": "code" as the text "200"; "not_json"; "array": a JSON array;
  // "empty": status 200 without a body; "http_status": status HttpStatus; "delay": DelayMs before the normal
  // answer; "stall": DelayMs, then status HttpStatus without the request having been served (a cloud that
  // hangs and then fails: a client gone meanwhile left no trace in the terminal's state); "body": Body as given, with ContentType; "huge": a valid reply of Size bytes; "wrong_types": every
  // member the terminal reads given with an unexpected JSON type.
  std::string Kind;
  int Code = 500;
  int HttpStatus = 500;
  int DelayMs = 0;
  std::string Body;
  std::string ContentType = "application/json";
  size_t Size = 8u << 20;
  int Remaining = -1;  // requests it still applies to; -1: until cleared

  static TFault FromJson(const nlohmann::ordered_json& j);  // throws std::invalid_argument
  nlohmann::ordered_json ToJson() const;
};

class TFaultBook {
 public:
  void Add(TFault f);
  void Clear();
  // The first fault for `path`, counting one use of it.
  std::optional<TFault> Take(const std::string& path);
  nlohmann::ordered_json List() const;

 private:
  mutable std::mutex FLock;
  std::vector<TFault> FFaults;
};

}  // namespace zel::devcloud
