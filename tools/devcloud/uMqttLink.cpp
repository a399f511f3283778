// MQTT link of the development cloud over libmosquitto, written apart from the terminal's own client.
#include "tools/devcloud/uMqttLink.h"

#include <httplib.h>
#include <mosquitto.h>
#include <openssl/evp.h>

#include <asio/ip/tcp.hpp>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/uText.h"
#include "tests/support/uLoopbackPort.h"
#include "tests/support/uMosquitto.h"

namespace fs = std::filesystem;

namespace zel::devcloud {
namespace {

constexpr const char* kWillTopic = "equipment_active_publish_v1";
constexpr const char* kCommandTopicPrefix = "Send_Command_";

// "host:port" into its parts; throws std::invalid_argument.
std::pair<std::string, int> SplitHostPort(const std::string& text) {
  auto p = text.rfind(':');
  if (p == std::string::npos || p == 0) throw std::invalid_argument("--mqtt: expected HOST:PORT, got " + text);
  auto port = TryStrToInt<int>(std::string_view(text).substr(p + 1));
  if (!port || *port <= 0 || *port > 65535) throw std::invalid_argument("--mqtt: not a port: " + text);
  return {text.substr(0, p), *port};
}

}  // namespace

std::string TMqttLink::WillKey() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  std::string topic = kWillTopic;
  EVP_Digest(topic.data(), topic.size(), md, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < n; ++i) {
    text += hex[md[i] >> 4];
    text += hex[md[i] & 15];
  }
  return text.substr(8, 16);
}

TMqttLink::TMqttLink(TCloudContext& ctx) : FCtx(ctx) { mosquitto_lib_init(); }

TMqttLink::~TMqttLink() {
  Stop();
  mosquitto_lib_cleanup();
}

void TMqttLink::Mount(httplib::Server& /*https*/, httplib::Server& control) {
  control.Get("/control/mqtt", [this](const httplib::Request&, httplib::Response& res) {
    TJsonValue v;
    Status(v);
    Json(res, v["mqtt"]);
  });

  // {"sn": ..., "payload": text} sends the text as it is; {"sn": ..., "command": {...}, "message_sign": ...}
  // builds the cloud's command object. "qos" defaults to 0.
  control.Post("/control/mqtt/publish", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      TJsonValue b = TJsonValue::parse(req.body);
      const std::string sn = b.at("sn").get<std::string>();
      std::string payload;
      if (b.contains("payload")) {
        payload = b.at("payload").get<std::string>();
      } else {
        TJsonValue cmd = {{"Command", b.at("command")}};
        if (b.contains("message_sign")) cmd["message_sign"] = b["message_sign"];
        payload = cmd.dump();
      }
      TJsonValue out = PublishCommand(sn, payload, b.value("qos", 0));
      Json(res, out, out.value("ok", false) ? 200 : 503);
    } catch (const std::exception& e) {
      Json(res, {{"error", e.what()}}, 400);
    }
  });

  // {"action": "stop" | "start"} for a broker started by the cloud: a broker going away and coming back on the
  // same port.
  control.Post("/control/mqtt/broker", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const std::string action = TJsonValue::parse(req.body).at("action").get<std::string>();
      if (!FSpawned) throw std::invalid_argument("the broker was not started by the cloud");
      if (action == "stop") {
        StopBroker();
      } else if (action == "start") {
        StartBroker();
      } else {
        throw std::invalid_argument("unknown action " + action);
      }
      FCtx.Timeline.Print("mqtt: broker " + action);
      Json(res, {{"ok", true}});
    } catch (const std::exception& e) {
      Json(res, {{"error", e.what()}}, 400);
    }
  });

  const TDevCloudOptions& o = FCtx.Options;
  if (o.Mosquitto) {
    FHost = "127.0.0.1";
    FPort = test::FreeLoopbackPort();
    FSpawned = true;
    FBrokerDir = (fs::absolute(o.StateDir) / "mosquitto").string();
    StartBroker();
  } else if (!o.MqttBroker.empty()) {
    std::tie(FHost, FPort) = SplitHostPort(o.MqttBroker);
  } else {
    return;
  }
  ApplyLinkAnswer();
  ConnectClient();
}

void TMqttLink::ApplyLinkAnswer() {
  if (FPort == 0) return;
  TJsonValue link = FCtx.Store.Answer("mqtt");
  // The server certificate names "localhost", so that is the name a TLS client checks.
  link["url"] = FTlsPort ? "ssl://localhost" : "tcp://" + FHost;
  link["port"] = std::to_string(FTlsPort ? FTlsPort : FPort);
  FCtx.Store.SetAnswer("mqtt", link);
}

void TMqttLink::StartBroker() {
  if (FBroker && FBroker->Running()) return;
  // The account handed out through the link answer, read again on each start.
  TJsonValue link = FCtx.Store.Answer("mqtt");
  test::TMosquittoOptions o;
  o.Port = FPort;
  o.Anonymous = false;
  o.User = link.value("username", "zel-terminal");
  o.Password = link.value("password", "devcloud-mqtt");
  o.Extra = "log_type information\n"
            "user root\n";  // ignored unless started as root, where dropping to "mosquitto" would lose the files
  if (FCtx.Options.MosquittoTls) {
    o.TlsCa = FCtx.CaFile;
    o.TlsCert = FCtx.ServerCert;
    o.TlsKey = FCtx.ServerKey;
  }
  FBroker.reset();
  FBroker = std::make_unique<test::TMosquitto>(FBrokerDir, o);
  FCtx.Timeline.Print("mqtt: mosquitto on 127.0.0.1:" + std::to_string(FPort) +
                      (FBroker->TlsPort() ? ", TLS on " + std::to_string(FBroker->TlsPort()) : std::string()));
  // A restarted broker may listen with TLS on another port: hand that one out.
  if (FBroker->TlsPort() && FBroker->TlsPort() != FTlsPort) {
    FTlsPort = FBroker->TlsPort();
    ApplyLinkAnswer();
  }
}

void TMqttLink::StopBroker() {
  if (FBroker) FBroker->Stop(std::chrono::milliseconds(2000));
}

void TMqttLink::ConnectClient() {
  FClient = mosquitto_new(("devcloud-" + std::to_string(FPort)).c_str(), true, this);
  if (!FClient) throw std::runtime_error("mosquitto_new failed");
  TJsonValue link = FCtx.Store.Answer("mqtt");
  mosquitto_username_pw_set(FClient, link.value("username", "").c_str(), link.value("password", "").c_str());
  mosquitto_connect_callback_set(FClient, [](mosquitto*, void* self, int rc) { static_cast<TMqttLink*>(self)->OnConnect(rc); });
  mosquitto_disconnect_callback_set(FClient, [](mosquitto*, void* self, int) {
    auto* me = static_cast<TMqttLink*>(self);
    std::lock_guard lk(me->FLock);
    me->FConnected = false;
  });
  mosquitto_message_callback_set(FClient, [](mosquitto*, void* self, const mosquitto_message* m) {
    if (m) static_cast<TMqttLink*>(self)->OnMessage(*m);
  });
  // The library reconnects by itself after a broker restart.
  mosquitto_reconnect_delay_set(FClient, 1, 2, false);
  mosquitto_connect_async(FClient, FHost.c_str(), FPort, 10);
  mosquitto_loop_start(FClient);
}

void TMqttLink::OnConnect(int rc) {
  if (rc != 0) {
    FCtx.Timeline.Print("mqtt: broker refused the cloud's connection (" + std::to_string(rc) + ")");
    return;
  }
  mosquitto_subscribe(FClient, nullptr, kWillTopic, 1);
  std::lock_guard lk(FLock);
  FConnected = true;
}

void TMqttLink::OnMessage(const mosquitto_message& msg) {
  if (std::string(msg.topic) != kWillTopic) return;
  const std::string text(static_cast<const char*>(msg.payload), msg.payloadlen);
  TJsonValue entry = {{"unix", FCtx.Store.Now()}, {"text", text}};
  auto clear = TCloudCipher(WillKey(), FCtx.Options.ApiIV).Decrypt(text);
  TJsonValue will = clear ? TJsonValue::parse(*clear, nullptr, false) : TJsonValue();
  std::string sn;
  if (will.is_object() && will.value("type", "") == "offline_status") {
    sn = will.value("deviceId", "");
    entry["deviceId"] = sn;
    entry["data"] = will.value("data", "");
    FCtx.Store.WithTerminal(sn, [&](TJsonValue& t) {
      t["online"] = false;
      t["offline_at"] = entry["unix"];
    });
    FCtx.Timeline.Print("mqtt: last will of " + sn + ", terminal offline");
  } else {
    entry["error"] = clear ? "not an offline_status object" : "cannot decipher";
    FCtx.Timeline.Print("mqtt: unreadable will " + text);
  }
  std::lock_guard lk(FLock);
  FWills.push_back(entry);
}

TJsonValue TMqttLink::PublishCommand(const std::string& sn, const std::string& payload, int qos) {
  if (!FClient) return {{"ok", false}, {"error", "no broker"}};
  const std::string topic = kCommandTopicPrefix + sn;
  int mid = 0;
  int rc = mosquitto_publish(FClient, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, false);
  TJsonValue out = {{"ok", rc == MOSQ_ERR_SUCCESS}, {"topic", topic}, {"payload", payload}, {"mid", mid}};
  if (rc != MOSQ_ERR_SUCCESS) out["error"] = mosquitto_strerror(rc);
  FCtx.Timeline.Print("mqtt: command to " + sn + (rc == MOSQ_ERR_SUCCESS ? ": " : " NOT SENT: ") + payload);
  std::lock_guard lk(FLock);
  FPublished.push_back({{"unix", FCtx.Store.Now()}, {"sn", sn}, {"payload", payload}, {"ok", rc == MOSQ_ERR_SUCCESS}});
  return out;
}

void TMqttLink::Status(TJsonValue& out) const {
  std::lock_guard lk(FLock);
  out["mqtt"] = {{"host", FHost},
                 {"port", FPort},
                 {"tls_port", FTlsPort},
                 {"spawned", FSpawned},
                 {"connected", FConnected},
                 {"wills", FWills},
                 {"published", FPublished}};
}

void TMqttLink::Reset() {
  {
    std::lock_guard lk(FLock);
    FWills = TJsonValue::array();
    FPublished = TJsonValue::array();
  }
  ApplyLinkAnswer();
}

void TMqttLink::Stop() {
  if (FClient) {
    mosquitto_disconnect(FClient);
    // After the disconnect the loop thread ends by itself; cancelling it could leave a mutex locked.
    mosquitto_loop_stop(FClient, false);
    mosquitto_destroy(FClient);
    FClient = nullptr;
  }
  StopBroker();
  FBroker.reset();
}

}  // namespace zel::devcloud
