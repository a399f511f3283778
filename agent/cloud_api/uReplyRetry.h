// Command replies the cloud did not get (no answer, an HTTP error, a time-out, an answer that is no JSON
// object), sent again from one thread of their own with growing pauses, so that no command waits for a cloud
// that is away and the cloud still learns the outcome once it is back.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zel {

struct TReplyRetryPlan {
  // The pauses before the second, third, ... attempt: five attempts over ten minutes.
  std::vector<std::chrono::milliseconds> Pauses{std::chrono::seconds(40), std::chrono::seconds(80),
                                                std::chrono::seconds(160), std::chrono::seconds(320)};
  // Replies waiting at once; beyond this the oldest is given up (a cloud away for long, a flood of commands).
  size_t MaxWaiting = 256;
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

  // Set before the first Add.
  void SetPlan(TReplyRetryPlan plan);
  // Queues a reply whose first attempt failed; its next attempt comes after the plan's first pause. The thread
  // starts with the first reply. Thread-safe; does nothing once stopping.
  void Add(const std::string& sign, int status, const std::string& message);
  // Replies queued or being sent. Thread-safe.
  size_t Waiting() const;

 private:
  struct TItem {
    std::string Sign;
    int Status = 0;
    std::string Message;
    size_t Attempts = 1;  // made so far
    std::chrono::steady_clock::time_point Due;
  };
  void Run(std::stop_token stop);

  TSend FSend;
  TReplyRetryPlan FPlan;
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
