// THttpOpenApi: the agent's client of the cloud's HTTPS Open API. Every operation is one synchronous exchange
// (a time query, then the request): build the JSON envelope with the serial number, the time stamp and the AES
// token, post it, check and parse the reply, answer a Boolean or a record. Errors never leave an operation: they
// become one log line and the neutral answer.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "agent/cloud_api/uAES.h"
#include "agent/cloud_api/uHttpTransport.h"
#include "agent/cloud_api/uQueryRecords.h"
#include "agent/cloud_api/uReplyRetry.h"
#include "agent/cloud_api/uTrel_JSON.h"
#include "agent/terminal_info/uInfoRecords.h"
#include "common/uAgentSettings.h"

namespace zel {

// Observer of the texts the client logs (error lines excepted); runs on the calling thread.
using THttpRevEvent = std::function<void(const std::string& RevStr)>;

// Service paths, appended to the base address.
namespace openapi_path {
inline constexpr const char* kServerTime = "/api/product.obtain/getServerTime";
inline constexpr const char* kUploadStatus = "/api/product.upload_info/uploadStatus";
inline constexpr const char* kEquipmentInfo = "/api/product.upload_info/equipmentInfo";
inline constexpr const char* kAttributeInfo = "/api/product.upload_info/attributeInfo";
inline constexpr const char* kLbsCoordinate = "/api/product.upload_info/lbsCoordinate";
inline constexpr const char* kAppReporting = "/api/product.upload_info/appReporting";
inline constexpr const char* kUploadAiIdentifyFile = "/api/product.upload_info/uploadAiIdentifyFile";
inline constexpr const char* kQiniuTmpToken = "/api/product.upload_info/getQiniuTmpToken";
inline constexpr const char* kQiniuPermanentToken = "/api/product.upload_info/getQiniuPermanentToken";
inline constexpr const char* kMqttServer = "/api/product.upload_info/getMqttServer";
inline constexpr const char* kRequestUpgradePackage = "/api/product.ota_up/requestUpgradePackage";
inline constexpr const char* kAskCustomized = "/api/product.custom_deployment/askCustomized";
inline constexpr const char* kReplyCommand = "/api/product.upload_info/replyCommand";
}  // namespace openapi_path

class THttpOpenApi {
 public:
  // Takes BaseUrl, Key, IV and CaFile from `settings`. When `stop` is requested (the agent's shutdown) an
  // exchange in progress is abandoned at once and later ones fail without connecting.
  // The serial number is read from DeviceData.SN at every call.
  explicit THttpOpenApi(const TAgentSettings& settings, std::stop_token stop = {});
  THttpOpenApi(const THttpOpenApi&) = delete;
  THttpOpenApi& operator=(const THttpOpenApi&) = delete;

  // Set it before other threads use the client.
  void SetOnHttpRevEvent(THttpRevEvent ev) { FHttpRevEvent = std::move(ev); }
  const THttpRevEvent& OnHttpRevEvent() const { return FHttpRevEvent; }

  // --- Envelope, transport, cipher -------------------------------------------------------------------------
  // Posts the UTF-8 JSON body; the reply text, or empty after logging "THttpOpenAPI.HttpUpLoad: " + the error.
  std::string HttpUpLoad(const std::string& AsPostUrl, const std::string& AssReq);
  // The same with a multipart/form-data body (no operation of the agent uses it).
  std::string HttpUpLoad(const std::string& AsPostUrl, const TMultipartForm& AssReq);
  // The cloud's time in seconds since 1970 (UTC); 0 on any failure.
  int32_t GetServiceTime();
  // The time of a server-time reply: "data"."time" when "code" is 200, else 0 (also for text that is not JSON).
  // Raises std::runtime_error for valid JSON that is not an object.
  static int32_t ServiceTimeOfReply(const std::string& reply);
  // True when the reply is a JSON object whose "code" is the number 200. Logs an empty reply. Raises
  // std::runtime_error for valid JSON that is not an object: the calling operation logs that under its prefix.
  bool JsonAnalForCom(const std::string& AsResJson);

  static std::string EncryptContext(const std::string& AsValue, const std::string& AsKey, const TAESBuffer& AsIV);
  static std::string DecryptContext(const std::string& AsValue, const std::string& AsKey, const TAESBuffer& AsIV);
  // `AsWill` enciphered under the will key and the initialisation vector.
  std::string WillEncrypt(const std::string& AsWill);

  // --- Device reports (only what changed since the last successful upload) ------------------------------
  bool KeepLive();
  bool UpEquipInfo(const TEquipInfo& AEquipInfo);
  bool UpPhyModel(const TParaminfo& AParamInfo, const TNetWorkinfo& ANetworkInfo);
  // False also when the list text did not change (nothing is posted then).
  bool UpWlanInfoArr(const TWlanInfoArr& AWlanInfoArr);
  bool UpAppInfo(const TAppInfoArr& AAppInfoArr, const std::string& AUploadType);
  // Uploads the additions and removals against the local list; the local list becomes the new one once every
  // upload the pass needed has succeeded. True when every upload made succeeded.
  bool UpAppInfoWithFilter(const TAppInfoArr& AAppInfoArr);
  bool UpAiIdentifyFileQiniuUrl(const std::string& AUrl, const std::string& AVersion);

  // --- Service queries and the command reply ---------------------------------------------------------------
  bool GetMqttInfo(TMqttInfo& AMqttInfo);
  bool GetQiniuTmpToken(TQiniuInfo& AQiniuInfo);
  bool GetQiniuPermanentToken(TQiniuInfo& AQiniuInfo);
  bool GetUpgradePackMsgFormService(TUpgrdPackInfo& AUpgrdPackInfo);
  bool GetSourAddr(const std::string& AsOrderName, TWallpaperInfo& AWallpaperInfo);
  // True when the cloud accepted the reply. One that got no usable answer (no connection, an HTTP error, a
  // time-out, an answer that is no JSON object) is sent again later from the retry thread (ReplyRetryPlan);
  // one the cloud answered with a refusal is not. After KeepRepliesIn the reply is on disk from before its
  // first attempt until the cloud answered it (TReplyRetry tells what that guarantees).
  bool ReplyMessage(const std::string& AsMsgSign, int32_t AnStatus, const std::string& AsMessage);
  // The pauses and bounds of the reply retries; set before the first reply.
  void SetReplyRetryPlan(TReplyRetryPlan plan) { FReplyRetry.SetPlan(std::move(plan)); }
  // Keeps the replies not yet answered in `folder` from here on, and sends at once those a previous run left
  // there. Call once, before the first reply.
  void KeepRepliesIn(const std::string& folder) { FReplyRetry.KeepIn(folder); }
  // Replies waiting to be sent again.
  size_t RepliesWaiting() const { return FReplyRetry.Waiting(); }
  // A text put before the message of the next reply the cloud accepts (the report of an upgrade rolled back);
  // `AOnDelivered` runs once it did. Thread-safe.
  void SetNextReplyNote(const std::string& ANote, std::function<void()> AOnDelivered = {});
  // Runs after each heartbeat the cloud accepted, on the heartbeat's thread; set before the session starts.
  std::function<void()> OnKeepLiveAccepted;

  // Reply parsers: clear the record, fill it from a reply with "code" 200. Log an empty reply. Raise
  // std::runtime_error for valid JSON that is not an object (the calling query logs it).
  bool JsonAnalForMqttInfoReq(const std::string& AsResJson, TMqttInfo& AMqttInfo);
  bool JsonAnalForQiniuTokenReq(const std::string& AsResJson, TQiniuInfo& AQiniuInfo);
  bool JsonAnalForUpgrdPackReq(const std::string& AsResJson, TUpgrdPackInfo& AUpgrdPackInfo);
  bool JsonAnalForSourReq(const std::string& AsResJson, TWallpaperInfo& AWallpaperInfo);

  // The reply text as the log shows it: the credential-bearing members of "data" ("token", "link_info")
  // emptied; as received when there is none to hide.
  static std::string MaskSecrets(const std::string& AsResJson);

 private:
  std::mutex FNoteLock;
  std::string FNextReplyNote;
  std::function<void()> FOnReplyNoteDelivered;  // called once the cloud accepted a reply carrying the note

  struct TLabels {
    const char* Request;
    const char* Reply;
    const char* ReplyForObserver;  // nullptr: as Reply
  };

  // One attempt of a command reply.
  TReplyRetry::TOutcome SendReply(const std::string& AsMsgSign, int32_t AnStatus, const std::string& AsMessage);
  // The common start of every POST body: "deviceId", "gmtCreate", "encryption".
  TJson Preamble();
  // Logs the request, posts `body` to `path`, logs the reply with its secrets blanked (MaskSecrets), both cut
  // to a bounded head; answers the reply.
  std::string Exchange(const char* path, const TLabels& labels, const TJson& body);
  std::string Transfer(const THttpRequest& req);
  // A status text for the log and, when set, the observer (the observer may get its own wording).
  void Notify(const std::string& text, const std::string* forObserver = nullptr);
  // Checks the reply of a query for parsing: false for empty (logged) or invalid JSON; raises for non-objects.
  bool ParseReply(const std::string& AsResJson, const char* emptyLine, TJson& out);

  std::string FBaseUrl;
  std::string FKey;
  TAESBuffer FIV{};
  TTransportOptions FTransport;
  std::stop_token FStop;
  THttpRevEvent FHttpRevEvent;

  // Change tracking of the reports: what the cloud last accepted. Each record has its own lock, held only to
  // copy it, never during an exchange.
  struct TReportState {
    std::mutex Lock;
    TEquipInfo LastEquip;
    TParaminfo LastParam;
    TNetWorkinfo LastNetwork;
    std::string LastWlan;
    TAppInfoArr LocalApps;
    std::atomic<bool> FirstEquip{true};
    std::atomic<bool> FirstPhyModel{true};
    std::atomic<bool> FirstWlan{true};
    std::atomic<bool> FirstAppList{true};
  };
  TReportState FState;

  // Last: its thread calls SendReply, so it goes first.
  TReplyRetry FReplyRetry;
};

}  // namespace zel
