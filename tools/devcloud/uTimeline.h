// The readable timeline the development cloud prints on standard output: one line per event, local time first.
#pragma once
#include <mutex>
#include <string>

namespace zel::devcloud {

class TTimeline {
 public:
  explicit TTimeline(bool quiet) : FQuiet(quiet) {}
  // "HH:MM:SS.mmm  <text>", flushed at once so that a reader of a redirected output sees it.
  void Print(const std::string& text);

 private:
  bool FQuiet;
  std::mutex FLock;
};

}  // namespace zel::devcloud
