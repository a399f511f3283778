// Open API routes of the development cloud.
#include "tools/devcloud/uOpenApiService.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace zel::devcloud {
namespace {

constexpr size_t kRecordedReplyLimit = 4096;

int64_t UnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Reply(int code, const std::string& msg, TJsonValue data = TJsonValue::object()) {
  return TJsonValue{{"code", code}, {"msg", msg}, {"data", std::move(data)}}.dump();
}

// Members the terminal reads, each of a type it does not expect.
std::string WrongTypesReply() {
  TJsonValue data = {
      {"time", "1700000000"},
      {"link_info", 7},
      {"token", TJsonValue::array({"x"})},
      {"url", TJsonValue::object()},
      {"message_sign", true},
      {"command",
       {{"ota", {{"status", 3}, {"name", nullptr}, {"filePath", 1.5}, {"isforce", "1"}, {"release_notes", {1, 2}}}},
        {"custom_wallpaper", {{"status", "1"}, {"files", false}, {"md5", TJsonValue::object()}}}}}};
  return TJsonValue{{"code", 200}, {"msg", 5}, {"data", std::move(data)}}.dump();
}

const std::string& Str(const TJsonValue& o, const char* key) {
  static const std::string empty;
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get_ref<const std::string&>() : empty;
}

const TJsonValue& Obj(const TJsonValue& o, const char* key) {
  static const TJsonValue empty = TJsonValue::object();
  auto it = o.find(key);
  return it != o.end() && it->is_object() ? *it : empty;
}

TJsonValue& Arr(TJsonValue& t, const char* key) {
  if (!t.contains(key) || !t[key].is_array()) t[key] = TJsonValue::array();
  return t[key];
}

int64_t Count(TJsonValue& t, const char* key) {
  int64_t n = t.value(key, int64_t(0)) + 1;
  t[key] = n;
  return n;
}

bool SameApp(const TJsonValue& a, const TJsonValue& b) {
  return a.value("PackageNames", TJsonValue()) == b.value("PackageNames", TJsonValue()) &&
         a.value("AppVersion", TJsonValue()) == b.value("AppVersion", TJsonValue()) &&
         a.value("AppSize", TJsonValue()) == b.value("AppSize", TJsonValue());
}

// What an injected fault answers instead of the service (every kind but "delay", which only holds the answer
// back). A kind without an entry answers status 200 without a body, as "empty" does.
struct TFaultReply {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json; charset=utf-8";
};

TFaultReply HugeReply(size_t size) {
  const std::string head = R"({"code":200,"msg":"success","data":{"pad":")";
  const std::string tail = R"("}})";
  return {200, head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') + tail};
}

const std::map<std::string, std::function<TFaultReply(const TFault&)>>& FaultReplies() {
  static const std::map<std::string, std::function<TFaultReply(const TFault&)>> kReplies = {
      {"code", [](const TFault& f) { return TFaultReply{200, Reply(f.Code, "fault injected")}; }},
      {"code_string", [](const TFault&) { return TFaultReply{200, R"({"code":"200","msg":"success","data":{}})"}; }},
      {"not_json",
       [](const TFault&) { return TFaultReply{200, "<html><body>502 Bad Gateway</body></html>", "text/html"}; }},
      {"array", [](const TFault&) { return TFaultReply{200, "[" + Reply(200, "success") + "]"}; }},
      {"empty", [](const TFault&) { return TFaultReply{}; }},
      {"http_status", [](const TFault& f) { return TFaultReply{f.HttpStatus, Reply(f.HttpStatus, "fault injected")}; }},
      {"stall", [](const TFault& f) { return TFaultReply{f.HttpStatus, Reply(f.HttpStatus, "fault injected")}; }},
      {"body", [](const TFault& f) { return TFaultReply{200, f.Body, f.ContentType}; }},
      {"huge", [](const TFault& f) { return HugeReply(f.Size); }},
      {"wrong_types", [](const TFault&) { return TFaultReply{200, WrongTypesReply()}; }},
  };
  return kReplies;
}

}  // namespace

std::string TOpenApiService::CheckEnvelope(const TJsonValue& body, bool& orderOk) const {
  orderOk = false;
  if (!body.is_object()) return "body is not a JSON object";
  static const char* kOrder[] = {"deviceId", "gmtCreate", "encryption"};
  auto it = body.begin();
  orderOk = true;
  for (const char* k : kOrder) {
    if (it == body.end() || it.key() != k) {
      orderOk = false;
      break;
    }
    ++it;
  }
  auto dev = body.find("deviceId");
  auto gmt = body.find("gmtCreate");
  auto enc = body.find("encryption");
  if (dev == body.end() || !dev->is_string()) return "deviceId missing";
  if (gmt == body.end() || !gmt->is_number_integer()) return "gmtCreate missing";
  if (enc == body.end() || !enc->is_string()) return "encryption missing";
  const int64_t stamp = gmt->get<int64_t>();
  auto clear = FCtx.Cipher.Decrypt(enc->get<std::string>());
  if (!clear) return "encryption does not decrypt";
  if (*clear != dev->get<std::string>() + std::to_string(stamp)) return "encryption does not match deviceId and gmtCreate";
  if (std::llabs(stamp - FCtx.Store.Now()) > FCtx.Options.TokenWindow) return "gmtCreate is stale";
  return "ok";
}

void TOpenApiService::Serve(const httplib::Request& req, httplib::Response& res, const char* op, bool post,
                            const THandler& h) {
  TRequestRecord rec;
  rec.UnixMs = UnixMs();
  rec.Method = req.method;
  rec.Path = req.path;
  rec.ContentType = req.get_header_value("Content-Type");
  rec.Body = req.body;
  TCall call;
  bool parsed = false;
  if (post) {
    call.Body = TJsonValue::parse(req.body, nullptr, false);
    parsed = !call.Body.is_discarded();
    if (parsed && call.Body.is_object()) call.Sn = Str(call.Body, "deviceId");
    rec.DeviceId = call.Sn;
  }
  std::string line = std::string(post ? "POST " : "GET  ") + op + "  " + (call.Sn.empty() ? "-" : call.Sn);
  std::string contentType = "application/json; charset=utf-8";
  std::string out;

  auto finish = [&](const std::string& extra) {
    rec.HttpStatus = res.status;
    rec.Reply = out.size() > kRecordedReplyLimit ? out.substr(0, kRecordedReplyLimit) + "..." : out;
    FCtx.Store.AddRequest(rec);
    FCtx.Timeline.Print(line + "  -> " + std::to_string(res.status) + (extra.empty() ? "" : "  " + extra));
    res.set_content(out, contentType);
  };

  if (auto f = FCtx.Faults.Take(req.path)) {
    rec.Fault = f->Kind;
    if (f->Kind == "delay") {
      FCtx.Timeline.Print(line + "  fault: delay " + std::to_string(f->DelayMs) + " ms");
      if (!FCtx.Pause(std::chrono::milliseconds(f->DelayMs))) return;
    } else {
      if (f->Kind == "stall") {
        FCtx.Timeline.Print(line + "  fault: stall " + std::to_string(f->DelayMs) + " ms");
        if (!FCtx.Pause(std::chrono::milliseconds(f->DelayMs))) return;
      }
      auto it = FaultReplies().find(f->Kind);
      TFaultReply reply = it != FaultReplies().end() ? it->second(*f) : TFaultReply{};
      res.status = reply.Status;
      out = std::move(reply.Body);
      contentType = std::move(reply.ContentType);
      rec.Verdict = "fault";
      return finish("fault: " + f->Kind);
    }
  }

  if (post) {
    rec.Verdict = parsed ? CheckEnvelope(call.Body, rec.EnvelopeOrder) : "body is not JSON";
    rec.EnvelopeOk = rec.Verdict == "ok";
    if (!rec.EnvelopeOk) {
      res.status = 200;
      out = Reply(parsed && call.Body.is_object() ? 401 : 400, rec.Verdict);
      return finish("refused: " + rec.Verdict);
    }
  } else {
    rec.Verdict = "ok";
  }
  try {
    TJsonValue data = h(call);
    res.status = 200;
    out = Reply(200, "success", std::move(data));
    finish(call.Note);
  } catch (const std::exception& e) {
    res.status = 200;
    out = Reply(400, std::string("bad request: ") + e.what());
    rec.Verdict = std::string("bad request: ") + e.what();
    finish(rec.Verdict);
  }
}

// The time query and the twelve POST paths, each with the operation name the records and the timeline show.
const TOpenApiService::TRoute TOpenApiService::kRoutes[] = {
    {"/api/product.obtain/getServerTime", "getServerTime", false, &TOpenApiService::ServerTime},
    {"/api/product.upload_info/uploadStatus", "uploadStatus", true, &TOpenApiService::UploadStatus},
    {"/api/product.upload_info/equipmentInfo", "equipmentInfo", true, &TOpenApiService::EquipmentInfo},
    {"/api/product.upload_info/attributeInfo", "attributeInfo", true, &TOpenApiService::AttributeInfo},
    {"/api/product.upload_info/lbsCoordinate", "lbsCoordinate", true, &TOpenApiService::LbsCoordinate},
    {"/api/product.upload_info/appReporting", "appReporting", true, &TOpenApiService::AppReporting},
    {"/api/product.upload_info/uploadAiIdentifyFile", "uploadAiIdentifyFile", true, &TOpenApiService::AiIdentifyFile},
    {"/api/product.upload_info/getQiniuTmpToken", "getQiniuTmpToken", true, &TOpenApiService::QiniuTmpToken},
    {"/api/product.upload_info/getQiniuPermanentToken", "getQiniuPermanentToken", true,
     &TOpenApiService::QiniuPermanentToken},
    {"/api/product.upload_info/getMqttServer", "getMqttServer", true, &TOpenApiService::MqttServer},
    {"/api/product.ota_up/requestUpgradePackage", "requestUpgradePackage", true, &TOpenApiService::UpgradePackage},
    {"/api/product.custom_deployment/askCustomized", "askCustomized", true, &TOpenApiService::AskCustomized},
    {"/api/product.upload_info/replyCommand", "replyCommand", true, &TOpenApiService::ReplyCommand},
};

void TOpenApiService::Mount(httplib::Server& https, httplib::Server& /*control*/) {
  for (const TRoute& r : kRoutes) {
    auto serve = [this, &r](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, r.Op, r.Post, [this, &r](TCall& c) { return (this->*r.Handle)(c); });
    };
    if (r.Post)
      https.Post(r.Path, serve);
    else
      https.Get(r.Path, serve);
  }
}

TJsonValue TOpenApiService::ServerTime(TCall& c) {
  const int64_t now = FCtx.Store.Now();
  c.Note = "time " + std::to_string(now);
  return TJsonValue{{"time", now}};
}

TJsonValue TOpenApiService::UploadStatus(TCall& c) {
  const int64_t now = FCtx.Store.Now();  // not under the terminal lock: the clock takes the same lock
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) {
    c.Note = "heartbeat #" + std::to_string(Count(t, "heartbeats"));
    t["last_heartbeat"] = now;
    t["status"] = c.Body.value("status", TJsonValue());
  });
  return TJsonValue::object();
}

TJsonValue TOpenApiService::EquipmentInfo(TCall& c) {
  const TJsonValue& info = Obj(c.Body, "EquipmentInfo");
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) {
    TJsonValue& eq = t["equipment"];
    if (!eq.is_object()) eq = TJsonValue::object();
    for (auto it = info.begin(); it != info.end(); ++it) eq[it.key()] = it.value();
    Arr(t, "equipment_reports").push_back(info);
  });
  c.Note = std::to_string(info.size()) + " changed field(s)";
  return TJsonValue::object();
}

TJsonValue TOpenApiService::AttributeInfo(TCall& c) {
  const TJsonValue& items = Obj(c.Body, "items");
  size_t n = 0;
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) {
    TJsonValue& model = t["phy_model"];
    if (!model.is_object()) model = TJsonValue::object();
    for (const char* group : {"windowsparameterInfo", "windowsnetworkInfo"}) {
      const TJsonValue& g = Obj(items, group);
      TJsonValue& dst = model[group];
      if (!dst.is_object()) dst = TJsonValue::object();
      for (auto it = g.begin(); it != g.end(); ++it) {
        dst[it.key()] = it->is_object() ? it->value("value", TJsonValue()) : it.value();
        ++n;
      }
    }
    Count(t, "phy_model_reports");
    t["last_items"] = items;
  });
  c.Note = std::to_string(n) + " changed value(s)";
  return TJsonValue::object();
}

TJsonValue TOpenApiService::LbsCoordinate(TCall& c) {
  const std::string wl = Str(Obj(c.Body, "Position"), "wl");
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) {
    t["wlan"] = wl;
    Count(t, "wlan_reports");
  });
  c.Note = "wl \"" + wl + "\"";
  return TJsonValue::object();
}

TJsonValue TOpenApiService::AppReporting(TCall& c) {
  const TJsonValue& arr = Obj(c.Body, "appArray");
  const std::string type = Str(arr, "appType");
  const TJsonValue list = arr.contains("appList") && arr["appList"].is_array() ? arr["appList"] : TJsonValue::array();
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) {
    TJsonValue& apps = Arr(t, "apps");
    if (type == "initialUpload" || type == "checkApp") {
      apps = list;
    } else if (type == "addApp") {
      for (const auto& a : list) apps.push_back(a);
    } else if (type == "uninstallApp") {
      TJsonValue kept = TJsonValue::array();
      for (const auto& a : apps) {
        bool gone = false;
        for (const auto& r : list) gone = gone || SameApp(a, r);
        if (!gone) kept.push_back(a);
      }
      apps = std::move(kept);
    }
    Arr(t, "app_reports").push_back({{"appType", type}, {"count", list.size()}});
  });
  c.Note = type + " with " + std::to_string(list.size()) + " application(s)";
  return TJsonValue::object();
}

TJsonValue TOpenApiService::AiIdentifyFile(TCall& c) {
  TJsonValue entry = {{"file", Str(c.Body, "file")}, {"version", Str(c.Body, "version")}};
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) { Arr(t, "ai_files").push_back(entry); });
  c.Note = "AI library " + Str(c.Body, "version");
  return TJsonValue::object();
}

TJsonValue TOpenApiService::QiniuToken(TCall& c, const char* answer, const char* counter) {
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) { Count(t, counter); });
  c.Note = "token handed out";
  return FCtx.Store.Answer(answer);
}

TJsonValue TOpenApiService::QiniuTmpToken(TCall& c) { return QiniuToken(c, "qiniu_tmp", "qiniu_tmp_requests"); }

TJsonValue TOpenApiService::QiniuPermanentToken(TCall& c) {
  return QiniuToken(c, "qiniu_permanent", "qiniu_permanent_requests");
}

TJsonValue TOpenApiService::MqttServer(TCall& c) {
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) { Count(t, "mqtt_requests"); });
  TJsonValue link = FCtx.Store.Answer("mqtt");
  if (link.contains("link_info")) {
    c.Note = "link data (given text)";
    return TJsonValue{{"link_info", link["link_info"]}};
  }
  c.Note = "link data for " + Str(link, "url");
  return TJsonValue{{"link_info", FCtx.Cipher.Encrypt(link.dump())}};
}

TJsonValue TOpenApiService::UpgradePackage(TCall& c) {
  const TJsonValue& vd = Obj(c.Body, "versionData");
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) { Arr(t, "upgrade_requests").push_back(vd); });
  TJsonValue data = FCtx.Store.Answer("upgrade");
  c.Note = "terminal at " + Str(vd, "version") + (data.empty() ? ", nothing on offer" : ", offer sent");
  return data;
}

TJsonValue TOpenApiService::AskCustomized(TCall& c) {
  const std::string sign = Str(c.Body, "operationSign");
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) { Arr(t, "custom_requests").push_back(sign); });
  TJsonValue data = FCtx.Store.Answer("wallpaper");
  c.Note = sign + (data.empty() ? ", nothing on offer" : ", offer sent");
  return data;
}

TJsonValue TOpenApiService::ReplyCommand(TCall& c) {
  const TJsonValue& r = Obj(c.Body, "Reply");
  TJsonValue entry = {{"message_sign", Str(c.Body, "message_sign")},
                      {"Status", r.value("Status", TJsonValue())},
                      {"message", Str(r, "message")},
                      {"unix", FCtx.Store.Now()}};
  FCtx.Store.WithTerminal(c.Sn, [&](TJsonValue& t) { Arr(t, "replies").push_back(entry); });
  c.Note = "reply to " + entry["message_sign"].get<std::string>() + " status " + entry["Status"].dump() + ": " +
           entry["message"].get<std::string>();
  return TJsonValue::object();
}

void TOpenApiService::Status(TJsonValue& out) const { out["requests"] = FCtx.Store.RequestCount(); }

}  // namespace zel::devcloud
