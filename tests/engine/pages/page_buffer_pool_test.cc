// Tests of the page buffer pool: zero-filled buffers after reuse, no two buffers sharing bytes,
// other sizes, and memory going back to the system.

#include "engine/pages/page_buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/pages/disk_page_manager.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr size_t kSize = 4096;

bool AllZero(const uint8_t* buffer, size_t size) {
  return std::all_of(buffer, buffer + size, [](uint8_t b) { return b == 0; });
}

// Enough buffers to need several slabs, including 2 MiB ones.
constexpr size_t kMany = 1500;

TEST(PageBufferPoolTest, BuffersAreDistinctAndZeroAlsoWhenReused) {
  TVLMPageBufferPool pool;
  std::vector<uint8_t*> buffers;
  for (size_t i = 0; i < kMany; ++i) {
    uint8_t* b = pool.Acquire(kSize);
    ASSERT_TRUE(AllZero(b, kSize)) << i;
    std::memset(b, static_cast<int>(i % 251) + 1, kSize);
    buffers.push_back(b);
  }
  // A buffer overlapping another would have had part of its pattern overwritten.
  for (size_t i = 0; i < kMany; ++i) {
    const uint8_t expected = static_cast<uint8_t>(i % 251 + 1);
    ASSERT_TRUE(std::all_of(buffers[i], buffers[i] + kSize, [&](uint8_t b) {
      return b == expected;
    })) << i;
  }
  EXPECT_EQ(pool.BuffersInUse(), kMany);
  // Give back every other buffer, written all over; the next ones handed out are those, zeroed.
  for (size_t i = 0; i < kMany; i += 2) pool.Release(buffers[i], kSize);
  std::vector<uint8_t*> given(buffers.begin(), buffers.end());
  for (size_t i = 0; i < kMany; i += 2) {
    uint8_t* b = pool.Acquire(kSize);
    EXPECT_TRUE(AllZero(b, kSize)) << i;
    EXPECT_NE(std::find(given.begin(), given.end(), b), given.end()) << "no reuse";
    buffers[i] = b;
  }
  for (uint8_t* b : buffers) pool.Release(b, kSize);
  EXPECT_EQ(pool.BuffersInUse(), 0u);
}

TEST(PageBufferPoolTest, EmptySlabsGoBack) {
  TVLMPageBufferPool pool;
  std::vector<uint8_t*> buffers;
  for (size_t i = 0; i < kMany; ++i) buffers.push_back(pool.Acquire(kSize));
  EXPECT_GE(pool.SlabBytes(), kMany * kSize);
  EXPECT_GT(pool.SlabCount(), 2u);
  // Given back in an order that empties the slabs last.
  std::reverse(buffers.begin(), buffers.end());
  for (uint8_t* b : buffers) pool.Release(b, kSize);
  EXPECT_LE(pool.SlabCount(), 1u) << "only one empty slab is kept";
  pool.ReleaseUnused();
  EXPECT_EQ(pool.SlabCount(), 0u);
  EXPECT_EQ(pool.SlabBytes(), 0u);
  // The pool works again after that.
  uint8_t* b = pool.Acquire(kSize);
  EXPECT_TRUE(AllZero(b, kSize));
  pool.Release(b, kSize);
}

TEST(PageBufferPoolTest, OtherSizes) {
  TVLMPageBufferPool pool;
  // Too small to carve (a given-back buffer holds a link): never from a slab.
  uint8_t* tiny = pool.Acquire(4);
  EXPECT_EQ(pool.SlabCount(), 0u);
  EXPECT_TRUE(AllZero(tiny, 4));
  pool.Release(tiny, 4);
  uint8_t* page = pool.Acquire(kSize);
  // While a 4096-byte buffer is out, other sizes come from elsewhere, zeroed all the same.
  for (size_t size : {size_t{1}, size_t{8192}, size_t{3} << 20}) {
    uint8_t* other = pool.Acquire(size);
    EXPECT_TRUE(AllZero(other, size)) << size;
    std::memset(other, 0xAB, size);
    pool.Release(other, size);
  }
  EXPECT_EQ(pool.BuffersInUse(), 1u);
  EXPECT_TRUE(AllZero(page, kSize));
  pool.Release(page, kSize);
  // With nothing out, the pool takes up the new size; page sizes that do not divide a slab
  // leave no buffer crossing its end.
  std::vector<uint8_t*> odd;
  for (int i = 0; i < 600; ++i) {
    odd.push_back(pool.Acquire(5000));
    std::memset(odd.back(), i % 200 + 1, 5000);
  }
  for (int i = 0; i < 600; ++i) ASSERT_EQ(odd[i][4999], static_cast<uint8_t>(i % 200 + 1)) << i;
  EXPECT_EQ(pool.BuffersInUse(), 600u);
  for (uint8_t* b : odd) pool.Release(b, 5000);
}

TEST(PageBufferPoolTest, ClosingTheFileGivesThePageMemoryBack) {
  test::TempDir dir;
  TVLMDiskPageManager pm;
  pm.CreateFile(dir.File("pool.vlm"), TVLMPassword("secret", 1), 8, 4096);
  for (int i = 0; i < 700; ++i) {
    TVLMPage* page =
        pm.AddPage(kVLMSystemSession, static_cast<uint16_t>(TVLMPageType::TableRecord));
    std::memset(page->Data(), 0x5A, page->DataSize());
    pm.ReleasePage(page);
  }
  pm.CommitSession(kVLMSystemSession);
  EXPECT_GE(pm.BufferPool().BuffersInUse(), 700u);
  pm.Close();
  EXPECT_EQ(pm.BufferPool().BuffersInUse(), 0u);
  EXPECT_EQ(pm.BufferPool().SlabCount(), 0u);
}

}  // namespace
}  // namespace vlm
