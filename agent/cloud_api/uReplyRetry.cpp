// The retry thread of command replies.
#include "agent/cloud_api/uReplyRetry.h"

#include <algorithm>
#include <cstdint>

#include "common/uLogClass.h"
#include "core/uLogText.h"
#include "platform/uOsProcess.h"

namespace zel {

TReplyRetry::TReplyRetry(TSend send, std::stop_token stop)
    : FSend(std::move(send)), FOnStop(std::move(stop), std::function<void()>([this] {
                                        {
                                          std::lock_guard lk(FLock);
                                          FStopping = true;
                                        }
                                        FThread.request_stop();
                                        FWake.notify_all();
                                      })) {}

TReplyRetry::~TReplyRetry() {
  {
    std::lock_guard lk(FLock);
    FStopping = true;
  }
  FThread.request_stop();
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TReplyRetry::SetPlan(TReplyRetryPlan plan) {
  std::lock_guard lk(FLock);
  FPlan = std::move(plan);
}

namespace {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TReplyRetry::KeepIn(const std::string& folder) {
  auto queue = std::make_unique<TReplyQueue>(folder);
  TReplyQueue::TBounds bounds;
  {
    std::lock_guard lk(FLock);
    bounds = {FPlan.MaxAge.count(), FPlan.Pauses.size() + 1, FPlan.MaxWaiting};
  }
  std::vector<TReplyEntry> left = queue->Load(UnixNow(), bounds);
  std::lock_guard lk(FLock);
  FQueue = std::move(queue);
  if (FStopping || left.empty()) return;
  TLogClass::WriteLogln("回复队列中有 " + std::to_string(left.size()) + " 条回复待发，现在发送");
  const auto now = std::chrono::steady_clock::now();
  for (auto& e : left) FItems.push_back({std::move(e), now});
  ++FAdded;
  StartThread();
  FWake.notify_all();
}

TReplyRetry::TOutcome TReplyRetry::Deliver(const std::string& sign, int status, const std::string& message) {
  TReplyEntry e;
  e.Sign = sign;
  e.Status = status;
  e.Message = message;
  e.Created = UnixNow();
  TReplyQueue* queue = nullptr;
  {
    std::lock_guard lk(FLock);
    queue = FQueue.get();
  }
  if (queue) queue->Put(e);
  const TOutcome outcome = FSend(sign, status, message);
  e.Attempts = 1;
  if (outcome == TOutcome::Failed)
    Add({std::move(e), {}}, "回复指令发送失败，稍后重发：");
  else
    Forget(e);
  return outcome;
}

void TReplyRetry::Forget(const TReplyEntry& e) {
  if (FQueue) FQueue->Remove(e);
}

void TReplyRetry::StartThread() {
  if (!FThread.joinable()) FThread = std::jthread([this](std::stop_token st) { Run(st); });
}

void TReplyRetry::Add(TItem item, const char* line) {
  // On disk before the thread can see it: the thread may send it, and remove it, at once.
  if (FQueue) FQueue->Update(item.Entry);
  std::vector<TReplyEntry> dropped;
  {
    std::lock_guard lk(FLock);
    // At shutdown the reply stays on disk for the next start.
    if (FStopping) return;
    if (FPlan.Pauses.empty()) {
      TLogClass::WriteLogln("回复指令发送失败，不再重发：" + LogCut(item.Entry.Sign));
      dropped.push_back(std::move(item.Entry));
    } else {
      if (FItems.size() >= FPlan.MaxWaiting && !FItems.empty()) {
        auto oldest = std::min_element(FItems.begin(), FItems.end(),
                                       [](const TItem& a, const TItem& b) { return a.Due < b.Due; });
        TLogClass::WriteLogln("待重发的回复过多，放弃：" + LogCut(oldest->Entry.Sign));
        dropped.push_back(std::move(oldest->Entry));
        FItems.erase(oldest);
      }
      TLogClass::WriteLogln(line + LogCut(item.Entry.Sign));
      item.Due = std::chrono::steady_clock::now() + FPlan.Pauses.front();
      FItems.push_back(std::move(item));
      ++FAdded;
      StartThread();
      FWake.notify_all();
    }
  }
  for (const auto& e : dropped) Forget(e);
}

size_t TReplyRetry::Waiting() const {
  std::lock_guard lk(FLock);
  return FItems.size() + FSending;
}

void TReplyRetry::Run(std::stop_token stop) {
  platform::NameThisThread("reply-retry");
  std::unique_lock lk(FLock);
  while (!stop.stop_requested()) {
    if (FItems.empty()) {
      FWake.wait(lk, stop, [&] { return !FItems.empty(); });
      continue;
    }
    auto next = std::min_element(FItems.begin(), FItems.end(),
                                 [](const TItem& a, const TItem& b) { return a.Due < b.Due; });
    const auto due = next->Due;
    if (std::chrono::steady_clock::now() < due) {
      // A new reply may be due sooner: it wakes the wait, and the earliest is looked for again.
      const uint64_t seen = FAdded;
      FWake.wait_until(lk, stop, due, [&] { return FAdded != seen; });
      continue;
    }
    TItem item = std::move(*next);
    FItems.erase(next);
    const std::vector<std::chrono::milliseconds> pauses = FPlan.Pauses;
    ++FSending;
    lk.unlock();
    // The reply is this thread's alone until it is queued again: its file is written and removed unlocked.
    TReplyEntry& e = item.Entry;
    const TOutcome outcome = FSend(e.Sign, e.Status, e.Message);
    ++e.Attempts;
    bool again = false;
    switch (outcome) {
      case TOutcome::Accepted:
        Forget(e);  // first: from here on nothing can send it again
        TLogClass::WriteLogln("回复指令重发成功（第 " + std::to_string(e.Attempts) + " 次）：" + LogCut(e.Sign));
        break;
      case TOutcome::Refused:
        Forget(e);
        TLogClass::WriteLogln("回复指令重发被云端拒绝，不再重发：" + LogCut(e.Sign));
        break;
      case TOutcome::Failed:
        if (stop.stop_requested()) break;  // the shutdown ended the attempt: the next start sends it
        if (e.Attempts > pauses.size()) {
          Forget(e);
          TLogClass::WriteLogln("回复指令重发 " + std::to_string(e.Attempts) + " 次仍失败，放弃：" + LogCut(e.Sign));
          break;
        }
        if (FQueue) FQueue->Update(e);
        item.Due = std::chrono::steady_clock::now() + pauses[e.Attempts - 1];
        again = true;
        break;
    }
    lk.lock();
    --FSending;
    if (again) FItems.push_back(std::move(item));
  }
}

}  // namespace zel
