// Lines out of a stream read in pieces: the part of the children's pipes that is the same on every system.
#pragma once
#include <optional>
#include <string>

namespace zel::platform {

// The next line of `pending` (without its line end, CR LF or LF), reading more with `readSome` until one is
// complete. `readSome(pending)` appends what arrives and answers false when nothing came in time or the stream
// ended; `ended()` tells the two apart. The last line of a stream that ended without a line end is still a line.
template <class TReadSome, class TEnded>
std::optional<std::string> NextLine(std::string& pending, TReadSome readSome, TEnded ended) {
  for (;;) {
    if (auto nl = pending.find('\n'); nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (!readSome(pending)) {
      if (ended() && !pending.empty()) {
        std::string line;
        line.swap(pending);
        return line;
      }
      return std::nullopt;
    }
  }
}

}  // namespace zel::platform
