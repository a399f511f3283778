// THttpOpenApi service queries (MQTT link data, storage tokens, upgrade and wallpaper offers), the command
// reply, and the four reply parsers that fill the query records.
#include <string>

#include "agent/cloud_api/uHttpOpenApi.h"
#include "agent/cloud_api/uOpenApiCipher.h"
#include "common/uAppVersion.h"
#include "agent/base/uSysHelpers.h"
#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"

namespace zel {

bool THttpOpenApi::GetMqttInfo(TMqttInfo& AMqttInfo) {
  AMqttInfo = {};
  return SafeCall("THttpOpenAPI.GetMqttInfo: ", false, [&] {
    TJson body = Preamble();
    const std::string reply = Exchange(openapi_path::kMqttServer,
                                       {"Mqtt-> 信息获取请求JSON: ", "Mqtt-> 信息获取请求回复JSON: ", nullptr}, body);
    return JsonAnalForMqttInfoReq(reply, AMqttInfo);
  });
}

bool THttpOpenApi::GetQiniuTmpToken(TQiniuInfo& AQiniuInfo) {
  AQiniuInfo = {};
  return SafeCall("THttpOpenAPI.GetQiniuTokenFormService: ", false, [&] {
    TJson body = Preamble();
    const std::string reply =
        Exchange(openapi_path::kQiniuTmpToken,
                 {"七牛云临时Token请求JSON：", "七牛云临时Token回复JSON：", "七牛云临时Token回复JOSN："}, body);
    return JsonAnalForQiniuTokenReq(reply, AQiniuInfo);
  });
}

bool THttpOpenApi::GetQiniuPermanentToken(TQiniuInfo& AQiniuInfo) {
  AQiniuInfo = {};
  return SafeCall("THttpOpenAPI.GetQiniuTokenFormService: ", false, [&] {
    TJson body = Preamble();
    const std::string reply =
        Exchange(openapi_path::kQiniuPermanentToken,
                 {"七牛云永久Token请求JSON：", "七牛云永久Token回复JSON：", "七牛云永久Token回复JOSN："}, body);
    return JsonAnalForQiniuTokenReq(reply, AQiniuInfo);
  });
}

bool THttpOpenApi::GetUpgradePackMsgFormService(TUpgrdPackInfo& AUpgrdPackInfo) {
  AUpgrdPackInfo = {};
  return SafeCall("THttpOpenAPI.GetUpgradePackageFormService: ", false, [&] {
    TJson body = Preamble();
    TJson versionData = TJson::object();
    JsonSetStr(versionData, "operationSign", "ota");
    JsonSetStr(versionData, "sn", DeviceData.SN);
    JsonSetStr(versionData, "version", AppVersion);
    JsonSetStr(versionData, "Windowsversion", std::to_string(GetWindowsVersion()));
    JsonSetObj(body, "versionData", std::move(versionData));
    const std::string reply = Exchange(openapi_path::kRequestUpgradePackage,
                                       {"ota升级包请求JSON: ", "ota升级包请求回复JSON: ", nullptr}, body);
    return JsonAnalForUpgrdPackReq(reply, AUpgrdPackInfo);
  });
}

bool THttpOpenApi::GetSourAddr(const std::string& AsOrderName, TWallpaperInfo& AWallpaperInfo) {
  AWallpaperInfo = {};
  return SafeCall("THttpOpenAPI.GetSourAddr: ", false, [&] {
    TJson body = Preamble();
    JsonSetStr(body, "operationSign", AsOrderName);
    const std::string reply = Exchange(openapi_path::kAskCustomized,
                                       {"系统定制资源请求JSON: ", "系统定制资源请求回复JSON: ", nullptr}, body);
    return JsonAnalForSourReq(reply, AWallpaperInfo);
  });
}

bool THttpOpenApi::ReplyMessage(const std::string& AsMsgSign, int32_t AnStatus, const std::string& AsMessage) {
  return FReplyRetry.Deliver(AsMsgSign, AnStatus, AsMessage) == TReplyRetry::TOutcome::Accepted;
}

TReplyRetry::TOutcome THttpOpenApi::SendReply(const std::string& AsMsgSign, int32_t AnStatus,
                                              const std::string& AsMessage) {
  using TOutcome = TReplyRetry::TOutcome;
  return SafeCall("THttpOpenAPI.ReplyMessage: ", TOutcome::Failed, [&] {
    TJson body = Preamble();
    JsonSetStr(body, "message_sign", AsMsgSign);
    TJson reply = TJson::object();
    JsonSetInt(reply, "Status", AnStatus);
    std::string note;
    std::function<void()> delivered;
    {
      std::lock_guard lk(FNoteLock);
      note.swap(FNextReplyNote);
      delivered.swap(FOnReplyNoteDelivered);
    }
    // A reply the cloud did not take gives the note back for the next one.
    bool accepted = false;
    struct TGiveBack {
      THttpOpenApi& Api;
      std::string& Note;
      std::function<void()>& Delivered;
      bool& Accepted;
      ~TGiveBack() {
        if (Note.empty()) return;
        if (Accepted) {
          if (Delivered) Delivered();
          return;
        }
        std::lock_guard lk(Api.FNoteLock);
        if (Api.FNextReplyNote.empty()) {
          Api.FNextReplyNote = std::move(Note);
          Api.FOnReplyNoteDelivered = std::move(Delivered);
        }
      }
    } giveBack{*this, note, delivered, accepted};
    JsonSetStr(reply, "message", note.empty() ? AsMessage : AsMessage.empty() ? note : note + "；" + AsMessage);
    JsonSetObj(body, "Reply", std::move(reply));
    const std::string answer =
        Exchange(openapi_path::kReplyCommand, {"回复指令请求JSON：", "回复指令回复JSON：", nullptr}, body);
    // No answer at all (no connection, an HTTP error status, a time-out) or one that is no JSON object (a
    // proxy's error page) says nothing of the reply: it is sent again. A JSON answer is the cloud's word.
    TJson j;
    const bool answered = JsonTryParse(answer, j) && j.is_object();
    accepted = answered && JsonAnalForCom(answer);
    if (accepted) return TOutcome::Accepted;
    if (!answered) {
      (void)JsonAnalForCom(answer);  // its line for an empty reply, its error for JSON that is no object
      return TOutcome::Failed;
    }
    return TOutcome::Refused;
  });
}

void THttpOpenApi::SetNextReplyNote(const std::string& ANote, std::function<void()> AOnDelivered) {
  std::lock_guard lk(FNoteLock);
  FNextReplyNote = ANote;
  FOnReplyNoteDelivered = std::move(AOnDelivered);
}

bool THttpOpenApi::JsonAnalForMqttInfoReq(const std::string& AsResJson, TMqttInfo& AMqttInfo) {
  AMqttInfo = {};
  TJson j;
  if (!ParseReply(AsResJson,
                  "THttpOpenAPI.JsonAnalForMqttInfoReq: 待解析Mqtt链接信息的回复JSON(AsResJson)为空", j))
    return false;
  return SafeCall("THttpOpenAPI.JsonAnalForMqttInfoReq: ", false, [&] {
    if (JsonGetInt(j, {"code"}) != 200) return false;
    (void)JsonGetStr(j, {"msg"});
    const std::string clear = zel::DecryptContext(JsonGetStr(j, {"data", "link_info"}), FKey, FIV);
    TJson link;
    if (!JsonTryParse(clear, link)) return false;
    if (!link.is_object()) throw std::runtime_error("the link data is not a JSON object");
    TMqttInfo info;
    info.url = JsonGetStr(link, {"url"});
    info.port = JsonGetStr(link, {"port"});
    info.username = JsonGetStr(link, {"username"});
    info.password = JsonGetStr(link, {"password"});
    Notify("Mqtt-> 链接信息解析成功: url:" + info.url + " port:" + info.port + " username:" + info.username + "\r");
    AMqttInfo = std::move(info);
    return true;
  });
}

bool THttpOpenApi::JsonAnalForQiniuTokenReq(const std::string& AsResJson, TQiniuInfo& AQiniuInfo) {
  AQiniuInfo = {};
  TJson j;
  if (!ParseReply(AsResJson, "THttpOpenAPI.JsonAnalForQiniuTokenReq: 待解析的七牛云Token回复JSON(AsResJson)为空", j))
    return false;
  return SafeCall("THttpOpenAPI.JsonAnalForQiniuTokenReq: ", false, [&] {
    if (JsonGetInt(j, {"code"}) != 200) return false;
    TQiniuInfo info;
    info.toekn = JsonGetStr(j, {"data", "token"});
    info.url = JsonGetStr(j, {"data", "url"});
    AQiniuInfo = std::move(info);
    return true;
  });
}

bool THttpOpenApi::JsonAnalForUpgrdPackReq(const std::string& AsResJson, TUpgrdPackInfo& AUpgrdPackInfo) {
  AUpgrdPackInfo = {};
  TJson j;
  if (!ParseReply(AsResJson, "THttpOpenAPI.JsonAnalForUpgrdPackReq: 待解析的更新包请求回复JSON(AsResJson)为空", j))
    return false;
  return SafeCall("THttpOpenAPI.JsonAnalForUpgrdPackReq: ", false, [&] {
    if (JsonGetInt(j, {"code"}) != 200) return false;
    TUpgrdPackInfo info;
    info.MsgSign = JsonGetStr(j, {"data", "message_sign"});
    info.status = JsonGetStr(j, {"data", "command", "ota", "status"});
    info.version = JsonGetStr(j, {"data", "command", "ota", "name"});
    info.filesUrl = JsonGetStr(j, {"data", "command", "ota", "filePath"});
    info.isforce = JsonGetInt(j, {"data", "command", "ota", "isforce"});
    info.sNotes = JsonGetStr(j, {"data", "command", "ota", "release_notes"});
    AUpgrdPackInfo = std::move(info);
    return true;
  });
}

bool THttpOpenApi::JsonAnalForSourReq(const std::string& AsResJson, TWallpaperInfo& AWallpaperInfo) {
  AWallpaperInfo = {};
  TJson j;
  if (!ParseReply(AsResJson, "THttpOpenAPI.JsonAnalForSourReq: 待解析的系统定制资源文件地址JSon(AsResJson)为空", j))
    return false;
  return SafeCall("THttpOpenAPI.JsonAnalForSourReq: ", false, [&] {
    if (JsonGetInt(j, {"code"}) != 200) return false;
    TWallpaperInfo info;
    info.MsgSign = JsonGetStr(j, {"data", "message_sign"});
    info.status = JsonGetInt(j, {"data", "command", "custom_wallpaper", "status"});
    info.filesUrl = JsonGetStr(j, {"data", "command", "custom_wallpaper", "files"});
    info.md5 = JsonGetStr(j, {"data", "command", "custom_wallpaper", "md5"});
    AWallpaperInfo = std::move(info);
    return true;
  });
}

}  // namespace zel
