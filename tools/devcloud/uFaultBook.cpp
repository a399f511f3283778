// Fault bookkeeping of the development cloud.
#include "tools/devcloud/uFaultBook.h"

#include <set>
#include <stdexcept>

namespace zel::devcloud {

TFault TFault::FromJson(const nlohmann::ordered_json& j) {
  static const std::set<std::string> kKinds = {"code",  "code_string", "not_json", "array", "empty",      "http_status",
                                                "delay", "stall",       "body",     "huge",  "wrong_types"};
  if (!j.is_object()) throw std::invalid_argument("a fault is a JSON object");
  TFault f;
  f.Path = j.value("path", std::string("*"));
  f.Kind = j.value("kind", std::string());
  if (!kKinds.count(f.Kind)) throw std::invalid_argument("unknown fault kind \"" + f.Kind + "\"");
  f.Code = j.value("code", f.Code);
  f.HttpStatus = j.value("status", f.HttpStatus);
  f.DelayMs = j.value("delay_ms", f.DelayMs);
  f.Body = j.value("body", f.Body);
  f.ContentType = j.value("content_type", f.ContentType);
  f.Size = j.value("size", f.Size);
  f.Remaining = j.value("count", f.Remaining);
  if (f.Remaining == 0) throw std::invalid_argument("count 0 would never apply");
  return f;
}

nlohmann::ordered_json TFault::ToJson() const {
  return {{"path", Path},       {"kind", Kind}, {"code", Code}, {"status", HttpStatus}, {"delay_ms", DelayMs},
          {"size", Size},       {"count", Remaining}};
}

void TFaultBook::Add(TFault f) {
  std::lock_guard lk(FLock);
  FFaults.push_back(std::move(f));
}

void TFaultBook::Clear() {
  std::lock_guard lk(FLock);
  FFaults.clear();
}

std::optional<TFault> TFaultBook::Take(const std::string& path) {
  std::lock_guard lk(FLock);
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
    if (it->Path != "*" && it->Path != path) continue;
    TFault f = *it;
    if (it->Remaining > 0 && --it->Remaining == 0) FFaults.erase(it);
    return f;
  }
  return std::nullopt;
}

nlohmann::ordered_json TFaultBook::List() const {
  std::lock_guard lk(FLock);
  auto out = nlohmann::ordered_json::array();
  for (const auto& f : FFaults) out.push_back(f.ToJson());
  return out;
}

}  // namespace zel::devcloud
