// Lock-free pointer FIFO: write and read positions are handed out by atomic increments.
#include "agent/shell/AtomQueue.h"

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
  if (!FData) throw std::runtime_error("FIFO申请内存失败");
  for (int32_t i = 0; i < size; ++i) FData[i].store(nullptr, std::memory_order_relaxed);
  FHighBound = size - 1;
}

void TAtomFIFO::Push(void* item) {
  if (!item) return;
  // Claim capacity first: with Size items outstanding the slot we would get may still be occupied.
  int spins = 0;
  for (;;) {
    int32_t o = FOutstanding.load();
    if (o < Size() && FOutstanding.compare_exchange_weak(o, o + 1)) break;
    if (o >= Size()) Pause(spins);
  }
  uint32_t w = static_cast<uint32_t>(FWritePtr.fetch_add(1)) + 1u;
  FData[w & static_cast<uint32_t>(FHighBound)].store(item, std::memory_order_release);
  FCount.fetch_add(1);
}

void* TAtomFIFO::Pop() {
  if (FCount.fetch_sub(1) - 1 < 0) {
    FCount.fetch_add(1);
    return nullptr;
  }
  uint32_t r = static_cast<uint32_t>(FReadPtr.fetch_add(1)) + 1u;
  auto& slot = FData[r & static_cast<uint32_t>(FHighBound)];
  void* item;
  int spins = 0;
  // A producer may have claimed this slot before another whose item was counted first: wait for it.
  while ((item = slot.exchange(nullptr, std::memory_order_acquire)) == nullptr) Pause(spins);
  FOutstanding.fetch_sub(1);
  return item;
}

void TAtomFIFO::Empty() {
  FWritePtr = 0;
  FReadPtr = 0;
  FCount = 0;
  FOutstanding = 0;
  for (int32_t i = 0; i <= FHighBound; ++i) FData[i].store(nullptr);
}

}  // namespace zel
