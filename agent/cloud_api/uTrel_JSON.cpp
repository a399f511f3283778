// JSON helpers over nlohmann::ordered_json; the "\/" rule is applied to the compact dump, where a solidus can only
// stand inside a string.
#include "agent/cloud_api/uTrel_JSON.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zel {
namespace {

void SetMember(TJson& obj, const std::string& key, TJson value) {
  if (!obj.is_object()) throw std::invalid_argument("JSON: member set on a value that is not an object");
  obj.erase(key);
  obj[key] = std::move(value);
}

const TJson* Walk(const TJson& obj, TJsonPath path) {
  const TJson* cur = &obj;
  for (std::string_view name : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(name);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

// Depth of the deepest nesting of arrays and objects, counted outside strings; stops counting at `limit` + 1.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

void JsonSetStr(TJson& obj, const std::string& key, const std::string& value) { SetMember(obj, key, value); }
void JsonSetInt(TJson& obj, const std::string& key, int32_t value) { SetMember(obj, key, value); }
void JsonSetInt64(TJson& obj, const std::string& key, int64_t value) { SetMember(obj, key, value); }

void JsonSetObj(TJson& obj, const std::string& key, TJson value) {
  if (!value.is_object()) throw std::invalid_argument("JSON: value is not an object");
  SetMember(obj, key, std::move(value));
}

void JsonSetArr(TJson& obj, const std::string& key, TJson value) {
  if (!value.is_array()) throw std::invalid_argument("JSON: value is not an array");
  SetMember(obj, key, std::move(value));
}

std::string JsonGetStr(const TJson& obj, TJsonPath path) {
  const TJson* v = Walk(obj, path);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return v->is_number_unsigned() ? std::to_string(v->get<uint64_t>())
                                                               : std::to_string(v->get<int64_t>());
  if (v->is_number_float()) return v->dump();
  return {};
}

int32_t JsonGetInt(const TJson& obj, TJsonPath path) {
  const TJson* v = Walk(obj, path);
  if (!v) return 0;
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u <= uint64_t(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(u) : 0;
  }
  if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(i)
               : 0;
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() &&
        d <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(d);
  }
  return 0;
}

const TJson* JsonGetObj(const TJson& obj, TJsonPath path) {
  const TJson* v = Walk(obj, path);
  return v && v->is_object() ? v : nullptr;
}

const TJson* JsonGetArr(const TJson& obj, TJsonPath path) {
  const TJson* v = Walk(obj, path);
  return v && v->is_array() ? v : nullptr;
}

std::string JsonToText(const TJson& value) {
  const std::string compact = value.dump(-1, ' ', false, TJson::error_handler_t::replace);
  std::string out;
  out.reserve(compact.size() + compact.size() / 16);
  for (char c : compact) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

bool JsonTryParse(std::string_view text, TJson& out) {
  if (NestingDepth(text, kJsonMaxDepth) > kJsonMaxDepth) return false;
  out = TJson::parse(text.begin(), text.end(), nullptr, false);
  return !out.is_discarded();
}

}  // namespace zel
