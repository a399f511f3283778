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
  // One Open API path: the operation name the records and the timeline show, its method and its handler.
  struct TRoute {
    const char* Path;
    const char* Op;
    bool Post;
    TJsonValue (TOpenApiService::*Handle)(TCall&);
  };
  static const TRoute kRoutes[];

  void Serve(const httplib::Request& req, httplib::Response& res, const char* op, bool post, const THandler& h);

  TJsonValue ServerTime(TCall& c);
  TJsonValue UploadStatus(TCall& c);
  TJsonValue EquipmentInfo(TCall& c);
  TJsonValue AttributeInfo(TCall& c);
  TJsonValue LbsCoordinate(TCall& c);
  TJsonValue AppReporting(TCall& c);
  TJsonValue AiIdentifyFile(TCall& c);
  TJsonValue QiniuToken(TCall& c, const char* answer, const char* counter);
  TJsonValue QiniuTmpToken(TCall& c);
  TJsonValue QiniuPermanentToken(TCall& c);
  TJsonValue MqttServer(TCall& c);
  TJsonValue UpgradePackage(TCall& c);
  TJsonValue AskCustomized(TCall& c);
  TJsonValue ReplyCommand(TCall& c);

  TCloudContext& FCtx;
};

}  // namespace zel::devcloud
