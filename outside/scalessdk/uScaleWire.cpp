// Encoding and decoding of the module's protocol lines.
#include "outside/scalessdk/uScaleWire.h"

#include <cstdio>

#include "core/uText.h"
#include "outside/scalessdk/include/ScalesSDK.h"

namespace zel::scalewire {

TCommandShape ShapeOf(uint32_t command) {
  switch (command) {
    case ZEL_CMD_WIND_LEVEL: return {TPayloadKind::Ints, 1};
    case ZEL_CMD_STATE: return {TPayloadKind::Ints, 6};
    case ZEL_CMD_GRAVITY: return {TPayloadKind::Ints, 2};
    case ZEL_CMD_VERSION1:
    case ZEL_CMD_VERSION2:
    case ZEL_CMD_SERIAL_NO: return {TPayloadKind::Text, 0};
    default: return {};
  }
}

std::string CommandName(uint32_t command) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", command);
  return buf;
}

std::optional<uint32_t> ParseCommandName(std::string_view name) {
  if (name.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : name) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::string ToHex(const void* data, size_t len) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto nibble = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<int32_t> ParseInt(std::string_view text) {
  // The wire writes a minus sign but never a plus sign.
  if (text.starts_with('+')) return std::nullopt;
  return TryStrToInt<int32_t>(text);
}

std::optional<std::vector<int32_t>> ParseInts(std::string_view payload, int count) {
  std::vector<int32_t> out;
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    size_t end = payload.find(' ', pos);
    bool last = i == count - 1;
    if (last != (end == std::string_view::npos)) return std::nullopt;
    auto v = ParseInt(payload.substr(pos, last ? std::string_view::npos : end - pos));
    if (!v) return std::nullopt;
    out.push_back(*v);
    pos = end + 1;
  }
  return out;
}

std::optional<TReply> ParseReply(std::string_view line) {
  if (line.substr(0, 3) != "RE ") return std::nullopt;
  line.remove_prefix(3);
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp == 0) return std::nullopt;
  TReply r;
  r.Name = std::string(line.substr(0, sp));
  std::string_view rest = line.substr(sp + 1);
  if (rest == "ER") return r;
  if (rest.substr(0, 2) != "OK" || (rest.size() > 2 && rest[2] != ' ')) return std::nullopt;
  r.Ok = true;
  if (rest.size() > 3) r.Payload = std::string(rest.substr(3));
  return r;
}

std::string FormatReply(const TReply& reply) {
  std::string s = "RE " + reply.Name + (reply.Ok ? " OK" : " ER");
  if (reply.Ok && !reply.Payload.empty()) s += " " + reply.Payload;
  return s + "\r\n";
}

std::optional<TWeightLine> ParseWeight(std::string_view line) {
  if (line.substr(0, 3) != "WT ") return std::nullopt;
  line.remove_prefix(3);
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  auto grams = ParseInt(line.substr(0, sp));
  if (!grams) return std::nullopt;
  return TWeightLine{*grams, std::string(line.substr(sp + 1))};
}

std::string FormatWeight(const TWeightLine& w) { return "WT " + std::to_string(w.Grams) + " " + w.Frame + "\r\n"; }

TRequest ParseRequest(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return {std::string(line), {}};
  return {std::string(line.substr(0, sp)), std::string(line.substr(sp + 1))};
}

void TLineSplitter::Feed(const char* data, size_t len, const std::function<void(const std::string&)>& onLine) {
  for (size_t i = 0; i < len; ++i) {
    char c = data[i];
    if (c == '\n') {
      if (!FDropping) {
        if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
        onLine(FLine);
      }
      FLine.clear();
      FDropping = false;
    } else if (!FDropping) {
      if (FLine.size() >= kMaxLine + 1) {  // room for the CR of a line of exactly kMaxLine
        FLine.clear();
        FDropping = true;
      } else {
        FLine += c;
      }
    }
  }
}

}  // namespace zel::scalewire
