// Command replies the cloud did not get (no answer, an HTTP error, a time-out, an answer that is no JSON
// object), sent again from one thread of their own with growing pauses, so that no command waits for a cloud
// that is away and the cloud still learns the outcome once it is back.
//
// With a folder (KeepIn) every reply is also kept on disk (TReplyQueue) from before its first attempt until
// the cloud answered it, so that a kill or a stop loses none: the next start sends what it finds there. The
// entry is written before the first attempt, not at its failure, because the attempt itself can last a
// time-out: a kill right after a command ended (an AI library swap, say) then still finds the reply on disk.
//
// Delivery is at least once. An entry is removed as soon as the cloud's answer arrived, before anything else
// happens to the reply, and the removal reaches the disk; a reply the agent knows accepted is never sent
// again. What cannot be closed is the moment between the cloud taking a reply and its answer reaching the
// agent (and the removal that follows it): a kill, a stop or a lost answer there makes the next attempt send
// the same reply, under the same message sign, a second time. The other choice, removing before sending, would
// lose the reply whenever an attempt fails by a kill, which is the case this queue exists for; a reply that
// arrives twice is told by its sign, a reply that never arrives is not told at all.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "agent/cloud_api/uReplyQueue.h"

namespace zel {

struct TReplyRetryPlan {
  // The pauses before the second, third, ... attempt: five attempts over ten minutes.
  std::vector<std::chrono::milliseconds> Pauses{std::chrono::seconds(40), std::chrono::seconds(80),
                                                std::chrono::seconds(160), std::chrono::seconds(320)};
  // Replies waiting at once; beyond this the oldest is given up (a cloud away for long, a flood of commands).
  size_t MaxWaiting = 256;
  // How long a reply kept on disk stays worth sending at a start: the pauses and time for the attempts
  // themselves. Older ones are given up.
  std::chrono::seconds MaxAge = std::chrono::minutes(12);
};

class TReplyRetry {
 public:
  // What one attempt came to: the cloud took the reply, answered it with a refusal (sending it again would
  // get the same answer), or gave no usable answer.
  enum class TOutcome { Accepted, Refused, Failed };
  using TSend = std::function<TOutcome(const std::string& sign, int status, const std::string& message)>;

  // `send` makes one attempt; it runs on the retry thread and must stay valid until the destructor returned.
  // `stop` (the agent's shutdown) ends the thread at once; replies still waiting are then given up.
  TReplyRetry(TSend send, std::stop_token stop = {});
  // Stops the thread (an attempt in progress ends as `send` ends it) and waits for it.
  ~TReplyRetry();
  TReplyRetry(const TReplyRetry&) = delete;
  TReplyRetry& operator=(const TReplyRetry&) = delete;

  // Set before the first Deliver.
  void SetPlan(TReplyRetryPlan plan);
  // Keeps every reply in `folder` (ends with '/') from here on, and queues at once, as due now, the replies an
  // earlier run left there within the plan's bounds (age, attempts, count); the rest are given up with a log
  // line. Call once, before the first Deliver.
  void KeepIn(const std::string& folder);
  // Sends a reply: kept on disk first (after KeepIn), then its first attempt on the calling thread; one that
  // got no usable answer goes to the retry thread, its next attempt after the plan's first pause. The thread
  // starts with the first reply it gets. Answers the first attempt's outcome. Thread-safe.
  TOutcome Deliver(const std::string& sign, int status, const std::string& message);
  // Replies queued or being sent again. Thread-safe.
  size_t Waiting() const;

 private:
  struct TItem {
    TReplyEntry Entry;
    std::chrono::steady_clock::time_point Due;
  };
  // Queues a reply for the thread; gives it up, and the oldest beyond MaxWaiting, with a log line.
  void Add(TItem item, const char* line);
  // The reply is done with (the cloud answered it, or it is given up): off the disk.
  void Forget(const TReplyEntry& e);
  void StartThread();
  void Run(std::stop_token stop);

  TSend FSend;
  TReplyRetryPlan FPlan;
  std::unique_ptr<TReplyQueue> FQueue;  // set by KeepIn
  mutable std::mutex FLock;
  std::condition_variable_any FWake;
  std::vector<TItem> FItems;
  size_t FSending = 0;
  uint64_t FAdded = 0;  // counts Add calls: wakes the thread's wait for the earliest due reply
  bool FStopping = false;
  std::jthread FThread;
  std::stop_callback<std::function<void()>> FOnStop;
};

}  // namespace zel
