// The independent MQTT peer of the integration tests: a libmosquitto client that subscribes, records what it
// receives and publishes at any QoS. It subscribes again after every reconnection.
#pragma once
#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::mqtt::test {

class TMosquittoPeer {
 public:
  struct TMessage {
    std::string Topic;
    std::string Payload;
    int QoS = 0;
  };

  TMosquittoPeer(int port, std::vector<std::string> topics, const std::string& user = {}, const std::string& pass = {})
      : FTopics(std::move(topics)) {
    static int init = mosquitto_lib_init();
    (void)init;
    FMosq = mosquitto_new(nullptr, true, this);
    if (!FMosq) throw std::runtime_error("mosquitto_new failed");
    if (!user.empty()) mosquitto_username_pw_set(FMosq, user.c_str(), pass.c_str());
    mosquitto_connect_callback_set(FMosq, [](mosquitto* m, void* self, int rc) {
      auto* p = static_cast<TMosquittoPeer*>(self);
      if (rc != 0) return;
      for (auto& t : p->FTopics) mosquitto_subscribe(m, nullptr, t.c_str(), 2);
    });
    mosquitto_subscribe_callback_set(FMosq, [](mosquitto*, void* self, int, int, const int*) {
      auto* p = static_cast<TMosquittoPeer*>(self);
      std::lock_guard lk(p->FLock);
      ++p->FSubscribed;
      p->FCv.notify_all();
    });
    mosquitto_message_callback_set(FMosq, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* p = static_cast<TMosquittoPeer*>(self);
      std::lock_guard lk(p->FLock);
      p->FMessages.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), m->qos});
      p->FCv.notify_all();
    });
    mosquitto_publish_callback_set(FMosq, [](mosquitto*, void* self, int) {
      auto* p = static_cast<TMosquittoPeer*>(self);
      std::lock_guard lk(p->FLock);
      ++p->FPublished;
      p->FCv.notify_all();
    });
    mosquitto_reconnect_delay_set(FMosq, 1, 1, false);
    if (mosquitto_connect(FMosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
      throw std::runtime_error("peer cannot connect");
    mosquitto_loop_start(FMosq);
  }
  ~TMosquittoPeer() {
    mosquitto_disconnect(FMosq);
    // After the disconnect the loop thread ends by itself; cancelling it could leave a mutex locked.
    mosquitto_loop_stop(FMosq, false);
    mosquitto_destroy(FMosq);
  }

  // Waits until `n` subscriptions in all have been acknowledged.
  bool WaitSubscribed(int n = 1, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(FLock);
    return FCv.wait_for(lk, limit, [&] { return FSubscribed >= n; });
  }
  int Subscribed() {
    std::lock_guard lk(FLock);
    return FSubscribed;
  }
  // Publishes and waits until the broker has taken it over (the end of the QoS handshake).
  bool Publish(const std::string& topic, const std::string& payload, int qos) {
    int before;
    {
      std::lock_guard lk(FLock);
      before = FPublished;
    }
    if (mosquitto_publish(FMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, false) !=
        MOSQ_ERR_SUCCESS)
      return false;
    std::unique_lock lk(FLock);
    return FCv.wait_for(lk, std::chrono::seconds(20), [&] { return FPublished > before; });
  }
  bool WaitMessages(size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(FLock);
    return FCv.wait_for(lk, limit, [&] { return FMessages.size() >= n; });
  }
  std::vector<TMessage> Messages() {
    std::lock_guard lk(FLock);
    return FMessages;
  }

 private:
  mosquitto* FMosq = nullptr;
  std::vector<std::string> FTopics;
  std::mutex FLock;
  std::condition_variable FCv;
  int FSubscribed = 0;
  int FPublished = 0;
  std::vector<TMessage> FMessages;
};

}  // namespace zel::mqtt::test
