// The development cloud's control API seen from outside: JSON calls to a running devcloud, for its
// command-line client. A cloud that cannot be reached, or that refuses a call, throws TControlError.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace zel::devcloud {

using TJsonValue = nlohmann::ordered_json;

class TControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TControlClient {
 public:
  // `host`, `port`: where the control API listens.
  TControlClient(const std::string& host, int port);
  ~TControlClient();
  TControlClient(const TControlClient&) = delete;
  TControlClient& operator=(const TControlClient&) = delete;

  // Each answers the reply's JSON; status 404 answers null (unknown terminal), any other status but 200
  // throws with the cloud's "error" text.
  TJsonValue Get(const std::string& path) const;
  TJsonValue Put(const std::string& path, const TJsonValue& body) const;
  TJsonValue Post(const std::string& path, const TJsonValue& body) const;
  // The body of a 200 answer as it is (stored bytes); other statuses throw, 404 included.
  std::string GetBytes(const std::string& path) const;
  // Sends raw bytes as the body.
  TJsonValue PutBytes(const std::string& path, const std::string& bytes) const;

  std::string Address() const { return FAddress; }

 private:
  std::unique_ptr<httplib::Client> FClient;
  std::string FAddress;
};

}  // namespace zel::devcloud
