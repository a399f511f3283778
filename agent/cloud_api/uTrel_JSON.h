// The JSON helper layer of the Open API client: typed set-or-replace of object members that keeps member order,
// typed get by member path that never throws, and the writer the cloud expects (compact, "\/" for "/",
// characters beyond ASCII unescaped, UTF-8 without a byte-order mark).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zel {

using TJson = nlohmann::ordered_json;
using TJsonPath = std::initializer_list<std::string_view>;

// Set by key: a member with the same key is removed first; the new member is appended at the end.
// `obj` must be an object (std::invalid_argument otherwise).
void JsonSetStr(TJson& obj, const std::string& key, const std::string& value);
void JsonSetInt(TJson& obj, const std::string& key, int32_t value);
void JsonSetInt64(TJson& obj, const std::string& key, int64_t value);
// `value` must be an object / an array (std::invalid_argument otherwise).
void JsonSetObj(TJson& obj, const std::string& key, TJson value);
void JsonSetArr(TJson& obj, const std::string& key, TJson value);

// Get by path: each name selects a member of the object reached so far. A missing member, a step through a
// non-object or a value of another type yields the empty text, 0 or nullptr.
// The string getter also takes a number and yields its text.
std::string JsonGetStr(const TJson& obj, TJsonPath path);
// Only a number with an integral value inside the 32-bit range counts; anything else reads as 0.
int32_t JsonGetInt(const TJson& obj, TJsonPath path);
const TJson* JsonGetObj(const TJson& obj, TJsonPath path);
const TJson* JsonGetArr(const TJson& obj, TJsonPath path);

// The cloud's text form of `value`. Invalid UTF-8 inside strings is written as U+FFFD.
std::string JsonToText(const TJson& value);

// Parses `text` (a leading UTF-8 byte-order mark is skipped). False when it is not valid JSON, or nests deeper
// than kJsonMaxDepth (outside input must not exhaust the stack of whoever walks the value).
inline constexpr int kJsonMaxDepth = 256;
bool JsonTryParse(std::string_view text, TJson& out);

}  // namespace zel
