// The single-thread FIFO of values: order across growth and wrap-around, its bound, and items released as
// they leave.
#include "agent/base/ValueFIFO.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zel;

TEST(ValueFIFO, KeepsOrderWhileItGrowsAndWrapsAround) {
  TValueFIFO<std::string> f(1000);
  int pushed = 0, popped = 0;
  // Uneven pushes and pops: the ring wraps at every size it grows through.
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 3 * round % 37 + 1; ++i) f.Push(std::to_string(pushed++));
    for (int i = 0; i < 2 * round % 29 && f.UsedCount() > 0; ++i) {
      auto s = f.Pop();
      ASSERT_TRUE(s);
      EXPECT_EQ(*s, std::to_string(popped++));
    }
    EXPECT_EQ(f.UsedCount(), pushed - popped);
  }
  while (auto s = f.Pop()) EXPECT_EQ(*s, std::to_string(popped++));
  EXPECT_EQ(popped, pushed);
  EXPECT_EQ(f.UsedCount(), 0);
  EXPECT_FALSE(f.Pop());
}

TEST(ValueFIFO, RefusesAnItemBeyondItsBound) {
  TValueFIFO<int> f(20);
  for (int i = 0; i < 20; ++i) f.Push(int{i});
  EXPECT_THROW(f.Push(20), std::length_error);
  EXPECT_EQ(f.UsedCount(), 20);
  EXPECT_EQ(*f.Pop(), 0);
  f.Push(20);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(*f.Pop(), i);
  EXPECT_THROW(TValueFIFO<int>(0), std::invalid_argument);
}

TEST(ValueFIFO, ItemsAreReleasedWhenTheyLeaveOrAreCleared) {
  auto tracked = std::make_shared<int>(0);
  TValueFIFO<std::shared_ptr<int>> f(64);
  for (int i = 0; i < 40; ++i) f.Push(std::shared_ptr<int>(tracked));
  EXPECT_EQ(tracked.use_count(), 41);
  { auto first = f.Pop(); }
  EXPECT_EQ(tracked.use_count(), 40);  // nothing of it is left in the ring
  f.Clear();
  EXPECT_EQ(tracked.use_count(), 1);
  EXPECT_EQ(f.UsedCount(), 0);
}
