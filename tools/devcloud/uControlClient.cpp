// JSON calls to the control API of a running development cloud.
#include "tools/devcloud/uControlClient.h"

#include <httplib.h>

namespace zel::devcloud {
namespace {

TJsonValue Answer(const httplib::Result& r, const std::string& what, const std::string& address) {
  if (!r) throw TControlError("the development cloud at " + address + " does not answer (" + what + ")");
  if (r->status == 404) return TJsonValue();
  TJsonValue v = TJsonValue::parse(r->body, nullptr, false);
  if (r->status != 200) {
    std::string why = v.is_object() && v.contains("error") && v["error"].is_string() ? v["error"].get<std::string>()
                                                                                   : r->body;
    throw TControlError(what + ": " + std::to_string(r->status) + " " + why);
  }
  if (v.is_discarded()) throw TControlError(what + ": the answer is not JSON");
  return v;
}

}  // namespace

TControlClient::TControlClient(const std::string& host, int port)
    : FClient(std::make_unique<httplib::Client>(host, port)), FAddress(host + ":" + std::to_string(port)) {
  FClient->set_connection_timeout(5, 0);
  FClient->set_read_timeout(30, 0);
}

TControlClient::~TControlClient() = default;

TJsonValue TControlClient::Get(const std::string& path) const {
  return Answer(FClient->Get(path), "GET " + path, FAddress);
}

std::string TControlClient::GetBytes(const std::string& path) const {
  const httplib::Result r = FClient->Get(path);
  if (r && r->status == 200) return r->body;
  if (r && r->status == 404) throw TControlError("GET " + path + ": 404 not found");
  Answer(r, "GET " + path, FAddress);
  throw TControlError("GET " + path + ": status " + std::to_string(r->status));
}

TJsonValue TControlClient::Put(const std::string& path, const TJsonValue& body) const {
  return Answer(FClient->Put(path, body.dump(), "application/json"), "PUT " + path, FAddress);
}

TJsonValue TControlClient::Post(const std::string& path, const TJsonValue& body) const {
  return Answer(FClient->Post(path, body.dump(), "application/json"), "POST " + path, FAddress);
}

TJsonValue TControlClient::PutBytes(const std::string& path, const std::string& bytes) const {
  return Answer(FClient->Put(path, bytes, "application/octet-stream"), "PUT " + path, FAddress);
}

}  // namespace zel::devcloud
