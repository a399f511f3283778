// How text that arrives from outside (the cloud, the broker, a command) goes into a log line: valid UTF-8 and
// of bounded size whatever was sent, so one message can neither flood the log nor break its encoding.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

// What a log line keeps of one outside text: enough for any real command, address or reply to be read whole.
inline constexpr size_t kLogHeadBytes = 4096;

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` for a log line: as it is when it fits in `head` bytes, else as many of its first characters as fit
// (never splitting one) followed by "……（共 N 字节）" with its full length. Bytes that are not UTF-8 become
// U+FFFD in the line, counted as the three bytes they take there.
std::string LogCut(std::string_view text, size_t head = kLogHeadBytes);

}  // namespace zel
