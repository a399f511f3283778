// The lock-free FIFO: size rules, order, wrap-around, many producers and consumers, a full queue.
#include "agent/base/AtomQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zel;

TEST(AtomFIFO, SizeMustBeAPowerOfTwoOfAtLeast256) {
  EXPECT_NO_THROW(TAtomFIFO(8192));
  EXPECT_NO_THROW(TAtomFIFO(256));
  for (int bad : {255, 128, 0, 1000, -256}) {
    try {
      TAtomFIFO f(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "FIFO长度必须大于等于256并为2的幂");
    }
  }
}

TEST(AtomFIFO, NullIsIgnoredAndEmptyPopAnswersNull) {
  TAtomFIFO f(256);
  f.Push(nullptr);
  EXPECT_EQ(f.UsedCount(), 0);
  EXPECT_EQ(f.Pop(), nullptr);
  EXPECT_EQ(f.UsedCount(), 0);
}

TEST(AtomFIFO, KeepsOrderAcrossWrapAround) {
  TAtomFIFO f(256);
  std::vector<int> items(300);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      f.Push(&items[i]);
      EXPECT_EQ(f.Pop(), &items[i]);
    }
  }
  for (int i = 0; i < 200; ++i) f.Push(&items[i]);
  EXPECT_EQ(f.UsedCount(), 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(f.Pop(), &items[i]);
}

TEST(AtomFIFO, ManyProducersAndConsumersLoseNothingAndAFullQueueWaits) {
  TAtomFIFO f(256);
  constexpr int kProducers = 4, kConsumers = 3, kPerProducer = 50000;
  std::vector<std::vector<int>> items(kProducers, std::vector<int>(kPerProducer));
  std::atomic<int> taken{0};
  std::atomic<int> outOfOrder{0};
  std::vector<std::thread> ts;
  for (int p = 0; p < kProducers; ++p)
    ts.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        items[p][i] = p * kPerProducer + i;
        f.Push(&items[p][i]);  // the queue is far smaller than the load: pushes must wait, not overwrite
      }
    });
  std::atomic<long long> sum{0};
  for (int c = 0; c < kConsumers; ++c)
    ts.emplace_back([&] {
      // Each consumer takes positions in increasing order, so it must see every producer's items in the
      // order they were pushed.
      std::vector<int> last(kProducers, -1);
      while (taken.load() < kProducers * kPerProducer) {
        if (int* v = static_cast<int*>(f.Pop())) {
          int p = *v / kPerProducer, i = *v % kPerProducer;
          if (i <= last[p]) ++outOfOrder;
          last[p] = i;
          sum += *v;
          ++taken;
        } else {
          std::this_thread::yield();
        }
      }
    });
  for (auto& t : ts) t.join();
  long long n = kProducers * kPerProducer;
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_EQ(f.UsedCount(), 0);
  EXPECT_EQ(f.Pop(), nullptr);
}

// The owning queue hands items over as unique_ptr and deletes what is still queued when it goes.
TEST(OwningFIFO, MovesItemsInOrderAndDeletesTheRest) {
  auto alive = std::make_shared<int>(0);
  struct TItem {
    int Value;
    std::shared_ptr<int> Alive;
  };
  {
    TOwningFIFO<TItem> f(256);
    f.Push(nullptr);
    EXPECT_EQ(f.UsedCount(), 0);
    for (int i = 1; i <= 3; ++i) f.Push(std::make_unique<TItem>(TItem{i, alive}));
    auto first = f.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Value, 1);
    EXPECT_EQ(f.UsedCount(), 2);
    first.reset();
    EXPECT_EQ(alive.use_count(), 3);  // two still queued
  }
  EXPECT_EQ(alive.use_count(), 1);
}
