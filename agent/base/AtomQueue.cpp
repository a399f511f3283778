// Lock-free pointer FIFO: write and read positions are handed out by atomic increments; each slot carries
// the position whose turn it is, so a writer never lands on an item that has not been taken yet and a
// reader always takes the item of its own position.
#include "agent/base/AtomQueue.h"

#include <new>
#include <stdexcept>
#include <thread>

namespace zel {
namespace {

void Pause(int& spins) {
  if (++spins < 64)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TAtomFIFO::TAtomFIFO(int32_t size) {
  if (size < 256 || (size & (size - 1)) != 0) throw std::invalid_argument("FIFO长度必须大于等于256并为2的幂");
  FData.reset(new (std::nothrow) std::atomic<void*>[size]);
  FTurn.reset(new (std::nothrow) std::atomic<uint32_t>[size]);
  if (!FData || !FTurn) throw std::runtime_error("FIFO申请内存失败");
  FHighBound = size - 1;
  Empty();
}

// Slot s first serves write position s (slot 0: position Size, as positions count from 1). A writer of
// position w waits for turn w, stores and hands the slot to the reader of w (turn w + 1); that reader takes
// the item and hands the slot to the writer one lap later (turn w + Size).
void TAtomFIFO::Push(void* item) {
  if (!item) return;
  uint32_t w = static_cast<uint32_t>(FWritePtr.fetch_add(1)) + 1u;
  uint32_t s = w & static_cast<uint32_t>(FHighBound);
  int spins = 0;
  // The slot still holds the item of the previous lap: the queue is full, wait for a reader.
  while (FTurn[s].load(std::memory_order_acquire) != w) Pause(spins);
  FData[s].store(item, std::memory_order_relaxed);
  FTurn[s].store(w + 1u, std::memory_order_release);
  FCount.fetch_add(1);
}

void* TAtomFIFO::Pop() {
  if (FCount.fetch_sub(1) - 1 < 0) {
    FCount.fetch_add(1);
    return nullptr;
  }
  uint32_t r = static_cast<uint32_t>(FReadPtr.fetch_add(1)) + 1u;
  uint32_t s = r & static_cast<uint32_t>(FHighBound);
  int spins = 0;
  // A producer may have claimed this position before another whose item was counted first: wait for it.
  while (FTurn[s].load(std::memory_order_acquire) != r + 1u) Pause(spins);
  void* item = FData[s].exchange(nullptr, std::memory_order_relaxed);
  FTurn[s].store(r + static_cast<uint32_t>(Size()), std::memory_order_release);
  return item;
}

void TAtomFIFO::Empty() {
  FWritePtr = 0;
  FReadPtr = 0;
  FCount = 0;
  for (int32_t i = 0; i <= FHighBound; ++i) {
    FData[i].store(nullptr);
    FTurn[i].store(i == 0 ? static_cast<uint32_t>(Size()) : static_cast<uint32_t>(i));
  }
}

}  // namespace zel
