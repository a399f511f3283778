// What the development cloud knows: every request it received (in order), the state of each terminal built
// from its reports and replies, and the answers it is configured to give. Thread-safe.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::devcloud {

using TJsonValue = nlohmann::ordered_json;

struct TRequestRecord {
  uint64_t Seq = 0;
  int64_t UnixMs = 0;
  std::string Method;
  std::string Path;
  std::string ContentType;
  std::string Body;          // as received
  std::string DeviceId;      // empty when the body had none
  bool EnvelopeOk = false;   // the token decrypted to deviceId + gmtCreate and the stamp was fresh
  bool EnvelopeOrder = false;  // the body began with "deviceId", "gmtCreate", "encryption"
  std::string Verdict;       // why the envelope was refused, or "ok"
  std::string Fault;         // the injected fault, if any
  int HttpStatus = 200;
  std::string Reply;         // the body sent back

  TJsonValue ToJson() const;
};

class TCloudStore {
 public:
  TCloudStore();

  // Appends a record and answers its sequence number.
  uint64_t AddRequest(TRequestRecord rec);
  // Records after `since` (sequence numbers), optionally only for one path / one device.
  TJsonValue Requests(uint64_t since, const std::string& path, const std::string& device) const;
  size_t RequestCount() const;

  // Runs `fn` on the terminal's state object (created empty when new), under the store's lock.
  template <class F>
  auto WithTerminal(const std::string& sn, F&& fn) {
    std::lock_guard lk(FLock);
    TJsonValue& t = FTerminals[sn];
    if (t.is_null()) t = TJsonValue::object();
    return fn(t);
  }
  TJsonValue Terminal(const std::string& sn) const;  // null when unknown
  TJsonValue TerminalNames() const;

  // Configured answers by name: "mqtt" (the link data, enciphered when sent; "link_info" overrides with a
  // text sent as is), "qiniu_tmp", "qiniu_permanent" (token and url), "upgrade", "wallpaper" (the "data" of the
  // reply). Set replaces the whole answer; an unknown name throws std::invalid_argument.
  void SetAnswer(const std::string& name, TJsonValue value);
  TJsonValue Answer(const std::string& name) const;
  TJsonValue Answers() const;

  // The cloud's clock: the system clock plus an offset in seconds.
  void SetClockOffset(int64_t seconds);
  int64_t Now() const;

  // Forgets requests and terminals, restores the default answers and the clock.
  void Reset();

 private:
  mutable std::mutex FLock;
  uint64_t FNextSeq = 1;
  std::vector<TRequestRecord> FRequests;
  TJsonValue FTerminals;
  TJsonValue FAnswers;
  int64_t FClockOffset = 0;
};

TJsonValue DefaultAnswers();

}  // namespace zel::devcloud
