// The cloud and the application list as the command executor sees them in the file-command tests: every
// reply is kept in order, nothing else is on offer.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "agent/commands/uOrderExecute.h"
#include "tests/fakes/uNoCloud.h"

namespace zel::test {

class TRecordingCloud : public TNoCloud {
 public:
  struct TReply {
    std::string Sign;
    int Status = 0;
    std::string Message;
  };
  bool ReplyMessage(const std::string& s, int st, const std::string& m) override {
    std::lock_guard lk(FLock);
    Replies.push_back({s, st, m});
    return true;
  }
  // The latest reply (an empty one before the first).
  TReply Last() {
    std::lock_guard lk(FLock);
    return Replies.empty() ? TReply{} : Replies.back();
  }
  std::vector<TReply> Replies;
  std::mutex FLock;
};

}  // namespace zel::test
