// The engine allocator: byte count, limit, guard checks and their error codes.
#include "engine/streams/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/file/exception.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;

// Every test shares the one process-wide manager, and other code may hold blocks in it too. Byte
// counts are therefore compared as differences from a value read at the start of each test, never
// as absolute totals.
TVLMMemoryManager& Manager() {
  return TVLMMemoryManager::Instance();
}

// Restores the process-wide limit whatever a test does.
class MemoryManagerTest : public ::testing::Test {
 protected:
  // The limit is global to the process. SetUp saves it and TearDown puts it back, so a test that
  // sets a small limit, or 0, does not leave that limit in place for the tests that run after it.
  void SetUp() override { savedLimit_ = Manager().Limit(); }
  void TearDown() override { Manager().SetLimit(savedLimit_); }
  uint64_t savedLimit_ = 0;
};

// The block is traced through 100, then 5000, then 10 bytes. The count follows the current size
// each time, not the sum of the sizes. Growing keeps all 100 written bytes, and shrinking keeps
// the first 10.
TEST_F(MemoryManagerTest, CountsBytesAndKeepsContentsThroughRealloc) {
  uint64_t before = Manager().UsedBytes();
  auto* p = static_cast<uint8_t*>(Manager().GetMem(100));
  EXPECT_EQ(Manager().UsedBytes(), before + 100);
  EXPECT_EQ(Manager().MemSize(p), 100u);
  // The pointer handed out is 16-byte aligned even though the manager keeps a prefix of its own
  // just before it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<uint8_t>(i);

  // ReallocMem may move the block, so p is replaced by the returned pointer. The old address must
  // not be used again.
  p = static_cast<uint8_t*>(Manager().ReallocMem(p, 5000));
  EXPECT_EQ(Manager().UsedBytes(), before + 5000);
  EXPECT_EQ(Manager().MemSize(p), 5000u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], i);
  p = static_cast<uint8_t*>(Manager().ReallocMem(p, 10));
  EXPECT_EQ(Manager().UsedBytes(), before + 10);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], i);

  // FreeAndNilMem takes a void* by reference, so the block goes through a void* variable, and the
  // nulling is checked on that variable.
  void* q = p;
  Manager().FreeAndNilMem(q);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(Manager().UsedBytes(), before);
  Manager().FreeMem(nullptr);  // ignored
}

// AllocMem, unlike GetMem, promises zero bytes. A whole page-sized block is checked, and the
// failing index is printed with the error.
TEST_F(MemoryManagerTest, AllocMemIsZeroFilled) {
  auto* p = static_cast<uint8_t*>(Manager().AllocMem(4096));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  Manager().FreeMem(p);
}

// A zero-byte request is refused by both entry points with the same code. The message has the form
// "text - Native error: code".
TEST_F(MemoryManagerTest, ZeroBytesIsRefused) {
  std::string message;
  EXPECT_EQ(NativeErrorOf([] { Manager().GetMem(0); }, &message), 30286);
  EXPECT_EQ(message, "Cannot allocate 0 bytes - Native error: 30286");
  EXPECT_EQ(NativeErrorOf([] { Manager().AllocMem(0); }), 30286);
}

// The limit caps the total count across all blocks, not each block. With the limit at used + 1000,
// a 1001-byte block would bring the total to used + 1001, so it is refused.
TEST_F(MemoryManagerTest, LimitRefusesAllocationsBeyondIt) {
  uint64_t used = Manager().UsedBytes();
  uint64_t limit = used + 1000;
  Manager().SetLimit(limit);
  std::string message;
  EXPECT_EQ(NativeErrorOf([] { Manager().GetMem(1001); }, &message), 30004);
  EXPECT_EQ(message, "Memory limit exceeded (Limit = " + std::to_string(limit) +
                         " bytes) - Native error: 30004");
  EXPECT_EQ(Manager().UsedBytes(), used);  // nothing was counted for the refused block

  void* p = Manager().GetMem(600);
  // Growing the 600-byte block to 1200 would take the total to used + 1200, above the limit. The
  // lambda captures p by reference, but the call throws before the assignment, so p still holds
  // the old block.
  EXPECT_EQ(NativeErrorOf([&] { p = Manager().ReallocMem(p, 1200); }), 30004);
  EXPECT_EQ(Manager().MemSize(p), 600u);  // the old block stays valid
  // While a limit is set, AvailableMemory is expected to return the limit itself, not the room
  // left under it.
  EXPECT_EQ(Manager().AvailableMemory(), limit);
  Manager().FreeMem(p);

  // A limit of 0 means no limit. A 2000-byte block, which the old limit would have refused, then
  // succeeds.
  Manager().SetLimit(0);
  EXPECT_GT(Manager().AvailableMemory(), 0u);
  p = Manager().GetMem(2000);
  Manager().FreeMem(p);
}

// The guard is checked only when the block is freed. Even when the check raises an error, the
// block's 64 bytes are still taken off the count.
TEST_F(MemoryManagerTest, WritePastTheEndIsDetectedWhenFreed) {
  uint64_t before = Manager().UsedBytes();
  auto* p = static_cast<uint8_t*>(Manager().GetMem(64));
  p[64] = 0x5A;  // one byte beyond the block, into the guard
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { Manager().FreeMem(p); }, &message), 30137);
  EXPECT_EQ(message, "Memory overrun detected - Native error: 30137");
  EXPECT_EQ(Manager().UsedBytes(), before);
}

// Nine bytes of prefix sit before p. They are saved once and copied back after each damage, so
// every case starts from an intact block and the last FreeMem succeeds.
TEST_F(MemoryManagerTest, DamagedPrefixIsAnInvalidPointer) {
  auto* p = static_cast<uint8_t*>(Manager().GetMem(32));
  uint8_t saved[9];
  std::memcpy(saved, p - 9, 9);

  p[-1] ^= 0xFF;  // the guard word
  // The same broken guard gives a different code for each operation: one for FreeMem, one for
  // MemSize and one for ReallocMem.
  EXPECT_EQ(NativeErrorOf([&] { Manager().FreeMem(p); }), 30001);
  EXPECT_EQ(NativeErrorOf([&] { Manager().MemSize(p); }), 30005);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { Manager().ReallocMem(p, 64); }, &message), 30014);
  EXPECT_EQ(message, "ReallocMem error: Invalid pointer - Native error: 30014");
  std::memcpy(p - 9, saved, 9);

  p[-5] = 0x77;  // the allocation method
  EXPECT_EQ(NativeErrorOf([&] { Manager().FreeMem(p); }), 30002);
  std::memcpy(p - 9, saved, 9);

  // A size larger than everything handed out: the tail guard is not even looked for.
  p[-6] = 0xFF;
  p[-7] = 0xFF;
  // Only the start of the message is fixed. rfind with position 0 matches the prefix alone, so the
  // rest of the text is not checked.
  EXPECT_EQ(NativeErrorOf([&] { Manager().FreeMem(p); }, &message), 30138);
  EXPECT_EQ(message.rfind("FreeAndNillMem error: ", 0), 0u) << message;
  std::memcpy(p - 9, saved, 9);

  Manager().FreeMem(p);  // intact again: freed normally
}

// Four threads each take 2000 blocks of 1 + (i*7 + t) % 300 bytes; for example, t = 1 and i = 0
// gives 2 bytes. Every third block is then reallocated to 500 bytes, and all blocks are freed. The
// total must come back exactly to its starting value, which fails if updates of the shared count
// are lost between threads.
TEST_F(MemoryManagerTest, CountIsExactUnderConcurrentUse) {
  uint64_t before = Manager().UsedBytes();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 2000; ++i) {
        blocks.push_back(Manager().GetMem(static_cast<size_t>(1 + (i * 7 + t) % 300)));
        if (i % 3 == 0) {
          blocks.back() = Manager().ReallocMem(blocks.back(), 500);
        }
      }
      for (void* p : blocks) Manager().FreeMem(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Manager().UsedBytes(), before);
}

// TVLMMemBlock allocates through the manager, so its size shows in the global count. After the
// move only one owner is left, and leaving the scope frees the block exactly once.
TEST_F(MemoryManagerTest, MemBlockOwnsItsBlock) {
  uint64_t before = Manager().UsedBytes();
  {
    TVLMMemBlock block(300);
    EXPECT_EQ(Manager().UsedBytes(), before + 300);
    block.Resize(700);
    EXPECT_EQ(block.Size(), 700u);
    TVLMMemBlock moved(std::move(block));
    // The moved-from block holds null, so its destructor frees nothing. The count stays at before
    // + 700, neither doubled nor dropped to zero.
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_EQ(Manager().UsedBytes(), before + 700);
  }
  EXPECT_EQ(Manager().UsedBytes(), before);
}

}  // namespace
}  // namespace vlm
