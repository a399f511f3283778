// The retry thread of command replies.
#include "agent/cloud_api/uReplyRetry.h"

#include <algorithm>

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

void TReplyRetry::Add(const std::string& sign, int status, const std::string& message) {
  std::lock_guard lk(FLock);
  if (FStopping) return;
  if (FPlan.Pauses.empty()) {
    TLogClass::WriteLogln("回复指令发送失败，不再重发：" + LogCut(sign));
    return;
  }
  if (FItems.size() >= FPlan.MaxWaiting && !FItems.empty()) {
    auto oldest = std::min_element(FItems.begin(), FItems.end(),
                                   [](const TItem& a, const TItem& b) { return a.Due < b.Due; });
    TLogClass::WriteLogln("待重发的回复过多，放弃：" + LogCut(oldest->Sign));
    FItems.erase(oldest);
  }
  FItems.push_back({sign, status, message, 1, std::chrono::steady_clock::now() + FPlan.Pauses.front()});
  ++FAdded;
  TLogClass::WriteLogln("回复指令发送失败，稍后重发：" + LogCut(sign));
  if (!FThread.joinable()) FThread = std::jthread([this](std::stop_token st) { Run(st); });
  FWake.notify_all();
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
    ++FSending;
    lk.unlock();
    const TOutcome outcome = FSend(item.Sign, item.Status, item.Message);
    ++item.Attempts;
    lk.lock();
    --FSending;
    switch (outcome) {
      case TOutcome::Accepted:
        TLogClass::WriteLogln("回复指令重发成功（第 " + std::to_string(item.Attempts) + " 次）：" + LogCut(item.Sign));
        break;
      case TOutcome::Refused:
        TLogClass::WriteLogln("回复指令重发被云端拒绝，不再重发：" + LogCut(item.Sign));
        break;
      case TOutcome::Failed:
        if (FStopping) break;
        if (item.Attempts > FPlan.Pauses.size()) {
          TLogClass::WriteLogln("回复指令重发 " + std::to_string(item.Attempts) + " 次仍失败，放弃：" +
                                LogCut(item.Sign));
          break;
        }
        item.Due = std::chrono::steady_clock::now() + FPlan.Pauses[item.Attempts - 1];
        FItems.push_back(std::move(item));
        break;
    }
  }
}

}  // namespace zel
