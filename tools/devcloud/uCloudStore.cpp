// The development cloud's memory.
#include "tools/devcloud/uCloudStore.h"

#include <chrono>
#include <stdexcept>

namespace zel::devcloud {

TJsonValue DefaultAnswers() {
  return TJsonValue{
      {"mqtt", {{"url", "tcp://127.0.0.1"}, {"port", "1883"}, {"username", "zel-terminal"}, {"password", "devcloud-mqtt"}}},
      {"qiniu_tmp", {{"token", "devcloud-tmp-token"}, {"url", "https://127.0.0.1/upload"}}},
      {"qiniu_permanent", {{"token", "devcloud-permanent-token"}, {"url", "https://127.0.0.1/upload"}}},
      {"upgrade", TJsonValue::object()},
      {"wallpaper", TJsonValue::object()},
  };
}

TJsonValue TRequestRecord::ToJson() const {
  return TJsonValue{{"seq", Seq},
                    {"unix_ms", UnixMs},
                    {"method", Method},
                    {"path", Path},
                    {"content_type", ContentType},
                    {"device_id", DeviceId},
                    {"envelope_ok", EnvelopeOk},
                    {"envelope_order", EnvelopeOrder},
                    {"verdict", Verdict},
                    {"fault", Fault},
                    {"http_status", HttpStatus},
                    {"body", Body},
                    {"reply", Reply}};
}

TCloudStore::TCloudStore() : FTerminals(TJsonValue::object()), FAnswers(DefaultAnswers()) {}

uint64_t TCloudStore::AddRequest(TRequestRecord rec) {
  std::lock_guard lk(FLock);
  rec.Seq = FNextSeq++;
  FRequests.push_back(std::move(rec));
  return FRequests.back().Seq;
}

TJsonValue TCloudStore::Requests(uint64_t since, const std::string& path, const std::string& device) const {
  std::lock_guard lk(FLock);
  auto out = TJsonValue::array();
  for (const auto& r : FRequests) {
    if (r.Seq <= since) continue;
    if (!path.empty() && r.Path != path) continue;
    if (!device.empty() && r.DeviceId != device) continue;
    out.push_back(r.ToJson());
  }
  return out;
}

size_t TCloudStore::RequestCount() const {
  std::lock_guard lk(FLock);
  return FRequests.size();
}

TJsonValue TCloudStore::Terminal(const std::string& sn) const {
  std::lock_guard lk(FLock);
  auto it = FTerminals.find(sn);
  return it == FTerminals.end() ? TJsonValue() : *it;
}

TJsonValue TCloudStore::TerminalNames() const {
  std::lock_guard lk(FLock);
  auto out = TJsonValue::array();
  for (auto it = FTerminals.begin(); it != FTerminals.end(); ++it) out.push_back(it.key());
  return out;
}

void TCloudStore::SetAnswer(const std::string& name, TJsonValue value) {
  std::lock_guard lk(FLock);
  if (!FAnswers.contains(name)) throw std::invalid_argument("unknown answer \"" + name + "\"");
  if (!value.is_object()) throw std::invalid_argument("an answer is a JSON object");
  FAnswers[name] = std::move(value);
}

TJsonValue TCloudStore::Answer(const std::string& name) const {
  std::lock_guard lk(FLock);
  return FAnswers.value(name, TJsonValue::object());
}

TJsonValue TCloudStore::Answers() const {
  std::lock_guard lk(FLock);
  return FAnswers;
}

void TCloudStore::SetClockOffset(int64_t seconds) {
  std::lock_guard lk(FLock);
  FClockOffset = seconds;
}

int64_t TCloudStore::Now() const {
  const int64_t sys =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::lock_guard lk(FLock);
  return sys + FClockOffset;
}

void TCloudStore::Reset() {
  std::lock_guard lk(FLock);
  FRequests.clear();
  FTerminals = TJsonValue::object();
  FAnswers = DefaultAnswers();
  FClockOffset = 0;
}

}  // namespace zel::devcloud
