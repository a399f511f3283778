// The Open API as the cloud serves it: the time query and the twelve POST paths. Every POST's envelope is
// checked (the token must decrypt to "deviceId" followed by "gmtCreate", the stamp must be fresh); reports and
// replies are recorded per terminal; queries get the configured answers; injected faults come first.
#pragma once
#include <functional>
#include <string>

#include "tools/devcloud/uCloudModule.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace zel::devcloud {

class TOpenApiService : public TCloudModule {
 public:
  explicit TOpenApiService(TCloudContext& ctx) : FCtx(ctx) {}
  const char* Name() const override { return "openapi"; }
  void Mount(httplib::Server& https, httplib::Server& control) override;
  void Status(TJsonValue& out) const override;

  // One received call: the parsed body (POST) and the terminal it names.
  struct TCall {
    TJsonValue Body;
    std::string Sn;
    std::string Note;  // a short text for the timeline
  };
  // Produces the reply's "data" and updates the terminal's state.
  using THandler = std::function<TJsonValue(TCall&)>;

  // The envelope check; answers "ok" or why the request is refused. Public for tests of the cloud itself.
  std::string CheckEnvelope(const TJsonValue& body, bool& orderOk) const;

 private:
  void Serve(const httplib::Request& req, httplib::Response& res, const char* op, bool post, const THandler& h);

  TCloudContext& FCtx;
};

}  // namespace zel::devcloud
