// Bit arrays: the running count, ranks and the n-th set bit across word boundaries.
#include "engine/tables/record_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vlm::test {
namespace {

// Sets and clears random bits while a std::vector<bool> mirrors every write. Each bit can be
// written many times, so clears also hit bits that are already set. With 300 bits, ranks and
// NthSet lookups cross word boundaries.
TEST(BitsArrayTest, CountRankAndSelectAgreeWithAPlainArray) {
  std::mt19937 random(7);
  TVLMBitsArray bits;
  std::vector<bool> model(300, false);
  bits.Resize(300);
  for (int i = 0; i < 2000; ++i) {
    const int64_t bit = random() % 300;
    const bool value = random() % 2;
    bits.Set(bit, value);
    model[static_cast<size_t>(bit)] = value;
  }
  int64_t count = 0;
  for (int64_t bit = 0; bit < 300; ++bit) {
    EXPECT_EQ(bits.Get(bit), model[static_cast<size_t>(bit)]);
    if (model[static_cast<size_t>(bit)]) {
      ++count;
      // NthSet counts from 1. Once count has been raised for this set bit, the count-th set bit
      // must be this one.
      EXPECT_EQ(bits.NthSet(count), bit);
    }
    // CountUpTo includes the bit itself, because count has already been raised when the bit is
    // set.
    EXPECT_EQ(bits.CountUpTo(bit), count);
  }
  EXPECT_EQ(bits.SetCount(), count);
  // Asking for one set bit more than exist gives -1. Reads outside the array give false.
  EXPECT_EQ(bits.NthSet(count + 1), -1);
  EXPECT_FALSE(bits.Get(-1));
  EXPECT_FALSE(bits.Get(5000));
  bits.Set(5000, true);  // grows
  EXPECT_EQ(bits.SetCount(), count + 1);
  // Shrinking to 100 must subtract the set bits above 100, including bit 5000.
  bits.Resize(100);  // dropped bits leave the count
  int64_t below = 0;
  for (int64_t bit = 0; bit < 100; ++bit) below += model[static_cast<size_t>(bit)];
  EXPECT_EQ(bits.SetCount(), below);
}

// Begin's last argument is the value Stale is checked against. Built at 4, Stale(4) is false and
// Stale(5) is true until Touch(5) records the new value. Invalidate makes every value stale again.
TEST(RecordBitmapTest, StaleUntilBuiltAndWhenTheTableChanged) {
  TVLMRecordBitmap bitmap;
  EXPECT_TRUE(bitmap.Stale(0));
  bitmap.Begin(10, false, 4);
  bitmap.Finish();
  EXPECT_FALSE(bitmap.Stale(4));
  EXPECT_TRUE(bitmap.Stale(5));
  bitmap.Touch(5);
  EXPECT_FALSE(bitmap.Stale(5));
  bitmap.Invalidate();
  EXPECT_TRUE(bitmap.Stale(5));
}

}  // namespace
}  // namespace vlm::test
