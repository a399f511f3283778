// Bounded FIFO of values for a single thread. Items live in the queue's own ring, so queueing one costs no
// allocation of its own; the ring starts small and doubles as needed up to the bound, so a queue that mostly
// holds a few items stays small, and one that has grown allocates nothing more.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zel {

template <class T>
class TValueFIFO {
 public:
  // Holds at most `size` items.
  explicit TValueFIFO(int32_t size) : FBound(size) {
    if (size < 1) throw std::invalid_argument("TValueFIFO: the bound must be positive");
  }
  TValueFIFO(const TValueFIFO&) = delete;
  TValueFIFO& operator=(const TValueFIFO&) = delete;

  // Appends `item`; throws std::length_error when the queue already holds its bound (the caller keeps room).
  void Push(T&& item) {
    if (FCount == FBound) throw std::length_error("TValueFIFO: full");
    if (FCount == FCapacity) Grow();
    FRing[(FHead + FCount) & (FCapacity - 1)] = std::move(item);
    ++FCount;
  }
  // The oldest item, taken out of the queue; empty when none waits.
  std::optional<T> Pop() {
    if (FCount == 0) return std::nullopt;
    std::optional<T> item(std::move(FRing[FHead]));
    FRing[FHead] = T{};  // whatever the move left behind is released now, not when the slot is reused
    FHead = (FHead + 1) & (FCapacity - 1);
    --FCount;
    return item;
  }
  // Drops every item; the ring keeps its size.
  void Clear() {
    while (Pop()) {
    }
  }

  int32_t Size() const { return FBound; }
  int32_t UsedCount() const { return FCount; }

 private:
  void Grow() {
    int32_t capacity = FCapacity == 0 ? 16 : FCapacity * 2;
    std::unique_ptr<T[]> ring(new T[static_cast<size_t>(capacity)]);
    for (int32_t i = 0; i < FCount; ++i) ring[i] = std::move(FRing[(FHead + i) & (FCapacity - 1)]);
    FRing = std::move(ring);
    FCapacity = capacity;
    FHead = 0;
  }

  int32_t FBound;
  int32_t FCapacity = 0;  // a power of two, or 0 before the first item
  int32_t FHead = 0;
  int32_t FCount = 0;
  std::unique_ptr<T[]> FRing;
};

}  // namespace zel
