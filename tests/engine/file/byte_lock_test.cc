// The scoped byte lock: it holds exactly while it lives, moves its hold, reports a failed
// release once, and gives up after the lock wait.
#include "engine/file/byte_lock.h"

#include <gtest/gtest.h>

#include "engine/file/lock_wait.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

using F = TVLMDatabaseFile;

class ByteLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.Create(path_);
    a_.Close();
    a_.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
    b_.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
  }
  void TearDown() override { SetLockWaitForTests({}); }

  test::TempDir dir_;
  std::string path_ = dir_.File("db.vlm");
  F a_, b_;
};

TEST_F(ByteLockTest, HoldsForItsScopeAndMovesItsHold) {
  TVLMByteLock outer;
  {
    TVLMByteLock lock = TVLMByteLock::Try(a_, 7);
    ASSERT_TRUE(lock.Held());
    EXPECT_TRUE(b_.IsByteLocked(7));
    EXPECT_FALSE(TVLMByteLock::Try(b_, 7).Held());
    outer = std::move(lock);
    EXPECT_FALSE(lock.Held());
  }
  // The moved-from lock released nothing when it ended.
  EXPECT_TRUE(outer.Held());
  EXPECT_TRUE(b_.IsByteLocked(7));
  outer = TVLMByteLock();  // assigning over a hold releases it
  EXPECT_FALSE(b_.IsByteLocked(7));
  {
    TVLMByteLock lock = TVLMByteLock::Try(a_, 7);
    EXPECT_TRUE(lock.Held());
  }
  EXPECT_TRUE(TVLMByteLock::Try(b_, 7).Held());
}

TEST_F(ByteLockTest, ReleaseReportsOnceAndTheDestructorDoesNotRepeatIt) {
  TVLMByteLock lock = TVLMByteLock::Try(a_, 3, 2);
  ASSERT_TRUE(lock.Held());
  EXPECT_TRUE(lock.Release());
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(b_.IsRegionLocked(3, 2));
  // Somebody else takes the byte now; the released lock must not free it when it ends.
  ASSERT_TRUE(a_.LockByte(3, 2));
  { TVLMByteLock released = std::move(lock); }
  EXPECT_TRUE(b_.IsRegionLocked(3, 2));
  // The hold of a file that was closed meanwhile died with its descriptor.
  TVLMByteLock onB = TVLMByteLock::Try(b_, 40);
  ASSERT_TRUE(onB.Held());
  b_.Close();
  EXPECT_TRUE(onB.Release());
}

TEST_F(ByteLockTest, WaitGivesUpAfterTheAttempts) {
  SetLockWaitForTests({3, 1});
  TVLMByteLock held = TVLMByteLock::Wait(a_, 9);
  ASSERT_TRUE(held.Held());
  EXPECT_FALSE(TVLMByteLock::Wait(b_, 9).Held());
  held.Release();
  EXPECT_TRUE(TVLMByteLock::Wait(b_, 9).Held());
}

}  // namespace
}  // namespace vlm
