// The line protocol between ScalesSDK and the weighing module (docs/scalessdk.md), shared by the library and
// the module simulator so that both read and write the same lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::scalewire {

inline constexpr size_t kMaxLine = 1100;  // bytes before the line end; longer lines are dropped whole
inline constexpr size_t kMaxText = 1000;  // text payloads, so that text plus NUL fits 1001 bytes

// What the module answers after OK for a command code.
enum class TPayloadKind { None, Ints, Text };
struct TCommandShape {
  TPayloadKind Kind = TPayloadKind::None;
  int Count = 0;  // number of integers for Ints
};
TCommandShape ShapeOf(uint32_t command);

// "50020000": eight upper-case hex digits, the name of a command on the wire.
std::string CommandName(uint32_t command);
std::optional<uint32_t> ParseCommandName(std::string_view name);

std::string ToHex(const void* data, size_t len);
std::optional<std::string> FromHex(std::string_view hex);

// Exactly `count` decimal 32-bit integers separated by single blanks; nothing else.
std::optional<std::vector<int32_t>> ParseInts(std::string_view payload, int count);
std::optional<int32_t> ParseInt(std::string_view text);

// "RE <name> OK[ <payload>]" or "RE <name> ER".
struct TReply {
  std::string Name;
  bool Ok = false;
  std::string Payload;
};
std::optional<TReply> ParseReply(std::string_view line);
std::string FormatReply(const TReply& reply);

// "WT <grams> <frame text>".
struct TWeightLine {
  int32_t Grams = 0;
  std::string Frame;
};
std::optional<TWeightLine> ParseWeight(std::string_view line);
std::string FormatWeight(const TWeightLine& w);

// A request: "<name>[ <argument>]".
struct TRequest {
  std::string Name;
  std::string Argument;
};
TRequest ParseRequest(std::string_view line);

// Cuts a byte stream into lines (LF ends a line, a CR before it is dropped). A line longer than kMaxLine is
// dropped up to its end, so a stream that lost bytes recovers at the next line.
class TLineSplitter {
 public:
  void Feed(const char* data, size_t len, const std::function<void(const std::string&)>& onLine);

 private:
  std::string FLine;
  bool FDropping = false;
};

}  // namespace zel::scalewire
