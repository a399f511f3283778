// Fixed-capacity FIFO of pointers for any number of producers and consumers, built on atomic counters
// instead of a lock. Items stay owned by the caller.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace zel {

class TAtomFIFO {
 public:
  // `size` must be a power of two and at least 256; otherwise throws std::invalid_argument with
  // "FIFO长度必须大于等于256并为2的幂". Allocation failure throws "FIFO申请内存失败".
  explicit TAtomFIFO(int32_t size);
  TAtomFIFO(const TAtomFIFO&) = delete;
  TAtomFIFO& operator=(const TAtomFIFO&) = delete;

  // Appends `item` (null is ignored). When the slot of its position still holds an item of the previous
  // lap (the queue is full), waits for a consumer to take it, so nothing is ever overwritten.
  void Push(void* item);
  // The oldest available item, or null at once when none is available.
  void* Pop();
  // Resets counters and slots; only while no Push or Pop runs.
  void Empty();

  int32_t Size() const { return FHighBound + 1; }
  int32_t UsedCount() const { return FCount.load(); }

 private:
  std::atomic<int32_t> FWritePtr{0};
  std::atomic<int32_t> FReadPtr{0};
  std::atomic<int32_t> FCount{0};
  int32_t FHighBound = 0;
  std::unique_ptr<std::atomic<void*>[]> FData;
  std::unique_ptr<std::atomic<uint32_t>[]> FTurn;  // per slot: the position allowed to use it next
};

// A TAtomFIFO that owns its items of type T: they go in and come out as unique_ptr, and what is still queued
// when the queue goes is deleted with it.
template <class T>
class TOwningFIFO {
 public:
  explicit TOwningFIFO(int32_t size) : FQueue(size) {}
  ~TOwningFIFO() { Clear(); }
  TOwningFIFO(const TOwningFIFO&) = delete;
  TOwningFIFO& operator=(const TOwningFIFO&) = delete;

  // Appends `item` (null is ignored); waits while the queue is full, as TAtomFIFO::Push.
  void Push(std::unique_ptr<T> item) {
    if (item) FQueue.Push(item.release());
  }
  // The oldest available item, or null at once when none is available.
  std::unique_ptr<T> Pop() { return std::unique_ptr<T>(static_cast<T*>(FQueue.Pop())); }
  // Deletes every available item.
  void Clear() {
    while (Pop()) {
    }
  }

  int32_t Size() const { return FQueue.Size(); }
  int32_t UsedCount() const { return FQueue.UsedCount(); }

 private:
  TAtomFIFO FQueue;
};

}  // namespace zel
