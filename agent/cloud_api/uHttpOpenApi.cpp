// THttpOpenApi: envelope, transport, server time, common reply check and the log lines all operations share.
#include "agent/cloud_api/uHttpOpenApi.h"

#include <chrono>
#include <stdexcept>

#include "agent/cloud_api/uOpenApiCipher.h"
#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"
#include "core/uLogText.h"

namespace zel {
namespace {

// What the log keeps of one request body.
constexpr size_t kRequestLogBytes = 16 * kLogHeadBytes;

}  // namespace

THttpOpenApi::THttpOpenApi(const TAgentSettings& settings, std::stop_token stop)
    : FBaseUrl(settings.BaseUrl),
      FKey(settings.Key),
      FIV(MakeAESBuffer(settings.IV)),
      FStop(stop),
      FReplyRetry([this](const std::string& sign, int status, const std::string& message) {
        return SendReply(sign, status, message);
      }, stop) {
  while (!FBaseUrl.empty() && FBaseUrl.back() == '/') FBaseUrl.pop_back();
  FTransport.CaFile = settings.CaFile;
  // The records before any upload: every text empty, every number 0.
  FState.LastParam.cameranum = 0;
  FState.LastNetwork.delaycalculator = 0;
}

void THttpOpenApi::Notify(const std::string& text, const std::string* forObserver) {
  if (FHttpRevEvent) FHttpRevEvent(forObserver ? *forObserver : text);
  TLogClass::WriteLogln(text);
}

std::string THttpOpenApi::Transfer(const THttpRequest& req) { return HttpsExchange(req, FTransport, FStop); }

std::string THttpOpenApi::HttpUpLoad(const std::string& AsPostUrl, const std::string& AssReq) {
  return SafeCall("THttpOpenAPI.HttpUpLoad: ", std::string(), [&] {
    THttpRequest req;
    req.Method = THttpRequest::TMethod::Post;
    req.Url = AsPostUrl;
    req.Body = AssReq;
    req.ContentType = "application/json; charset=utf-8";
    return Transfer(req);
  });
}

std::string THttpOpenApi::HttpUpLoad(const std::string& AsPostUrl, const TMultipartForm& AssReq) {
  return SafeCall("THttpOpenAPI.HttpUpLoad: ", std::string(), [&] {
    THttpRequest req;
    req.Method = THttpRequest::TMethod::Post;
    req.Url = AsPostUrl;
    req.Form = &AssReq;
    return Transfer(req);
  });
}

int32_t THttpOpenApi::GetServiceTime() {
  return SafeCall("THttpOpenAPI.GetServiceTime: ", int32_t(0), [&]() -> int32_t {
    THttpRequest req;
    req.Method = THttpRequest::TMethod::Get;
    req.Url = FBaseUrl + openapi_path::kServerTime;
    return ServiceTimeOfReply(Transfer(req));
  });
}

int32_t THttpOpenApi::ServiceTimeOfReply(const std::string& reply) {
  TJson j;
  if (!JsonTryParse(reply, j)) return 0;
  if (!j.is_object()) throw std::runtime_error("the time reply is not a JSON object");
  const int32_t code = JsonGetInt(j, {"code"});
  const int32_t time = JsonGetInt(j, {"data", "time"});
  return code == 200 ? time : 0;
}

bool THttpOpenApi::JsonAnalForCom(const std::string& AsResJson) {
  if (AsResJson.empty()) {
    TLogClass::WriteLogln("THttpOpenAPI.JsonAnalForCom:待解析的回复JSON(AsResJson)为空");
    return false;
  }
  TJson j;
  if (!JsonTryParse(AsResJson, j)) return false;
  if (!j.is_object()) throw std::runtime_error("the reply is not a JSON object");
  return SafeCall("THttpOpenAPI.JsonAnalForCom: ", false, [&] {
    const int32_t code = JsonGetInt(j, {"code"});
    (void)JsonGetStr(j, {"msg"});
    return code == 200;
  });
}

std::string THttpOpenApi::EncryptContext(const std::string& AsValue, const std::string& AsKey,
                                         const TAESBuffer& AsIV) {
  return zel::EncryptContext(AsValue, AsKey, AsIV);
}

std::string THttpOpenApi::DecryptContext(const std::string& AsValue, const std::string& AsKey,
                                         const TAESBuffer& AsIV) {
  return zel::DecryptContext(AsValue, AsKey, AsIV);
}

std::string THttpOpenApi::WillEncrypt(const std::string& AsWill) { return zel::EncryptContext(AsWill, WillKey(), FIV); }

TJson THttpOpenApi::Preamble() {
  int64_t stamp = GetServiceTime();
  if (stamp == 0)
    stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  const std::string sn = DeviceData.SN;
  TJson body = TJson::object();
  JsonSetStr(body, "deviceId", sn);
  JsonSetInt64(body, "gmtCreate", stamp);
  JsonSetStr(body, "encryption", zel::EncryptContext(sn + std::to_string(stamp), FKey, FIV));
  return body;
}

std::string THttpOpenApi::Exchange(const char* path, const TLabels& labels, const TJson& body) {
  const std::string url = FBaseUrl + path;
  const std::string text = JsonToText(body);
  // A request carries texts of the cloud's commands (a sign, a refused value): its line is bounded too, with
  // room for the largest report of our own.
  Notify(std::string(labels.Request) + "\r" + url + "\r" + LogCut(text, kRequestLogBytes));
  const std::string reply = HttpUpLoad(url, text);
  const std::string shown = LogCut(MaskSecrets(reply));
  const std::string line = std::string(labels.Reply) + "\r" + shown + "\r";
  if (labels.ReplyForObserver) {
    const std::string observed = std::string(labels.ReplyForObserver) + "\r" + shown + "\r";
    Notify(line, &observed);
  } else {
    Notify(line);
  }
  return reply;
}

bool THttpOpenApi::ParseReply(const std::string& AsResJson, const char* emptyLine, TJson& out) {
  if (AsResJson.empty()) {
    TLogClass::WriteLogln(emptyLine);
    return false;
  }
  if (!JsonTryParse(AsResJson, out)) return false;
  if (!out.is_object()) throw std::runtime_error("the reply is not a JSON object");
  return true;
}

std::string THttpOpenApi::MaskSecrets(const std::string& AsResJson) {
  // The members of a reply's "data" that carry a credential: the storage tokens, and the broker's link data
  // (deciphered with the terminal's key, shared by a fleet, it gives the broker's user and password).
  static constexpr const char* kSecretMembers[] = {"token", "link_info"};
  TJson j;
  if (!JsonTryParse(AsResJson, j) || !j.is_object()) return AsResJson;
  auto data = j.find("data");
  if (data == j.end() || !data->is_object()) return AsResJson;
  bool masked = false;
  for (const char* name : kSecretMembers) {
    auto m = data->find(name);
    if (m == data->end()) continue;
    *m = "";
    masked = true;
  }
  return masked ? JsonToText(j) : AsResJson;
}

}  // namespace zel
