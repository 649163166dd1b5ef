// Tests of internal files, the table list and the direct-access files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/system/direct_access_file.h"
#include "engine/system/internal_file.h"
#include "engine/system/table_list_file.h"
#include "engine/system/table_locks.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

// Internal files are tied to a page type. Opening a file with another type fails, as the wrongType
// case below shows.
constexpr uint16_t kMetadata = static_cast<uint16_t>(TVLMPageType::TableMetaData);
constexpr uint16_t kLocks = static_cast<uint16_t>(TVLMPageType::TableLocks);

// Byte i is seed + 13i + i/251, modulo 256. For example, i = 1 gives seed + 13. The i/251 term
// shifts the sequence, so it does not repeat every 256 bytes and a misplaced page shows up as a
// mismatch.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + i / 251);
  return v;
}

class InternalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pm_.CreateFile(path_, TVLMPassword("pw", 1), 8, 4096);
    // A first page so internal files do not start at the directory's page.
    pm_.ReleasePage(pm_.AddPage(kVLMSystemSession, 4));
    pm_.CommitSession(kVLMSystemSession);
  }
  test::TempDir dir_;
  std::string path_ = dir_.File("internal.vlm");
  // pm_ is declared after path_, and path_ after dir_, so the folder and the name exist before any
  // manager uses them.
  TVLMDiskPageManager pm_;
};

// Info before Create and a second Create each fail with their own code. Each size is written,
// committed and read back, and the last one, u, is read again after reopening.
TEST_F(InternalFilesTest, TransactedFileRoundTripsAcrossPageBoundaries) {
  TVLMInternalDBTransactedAccessFile file(pm_, kMetadata);
  EXPECT_EQ(test::NativeErrorOf([&] { file.Info(1); }), 30389);
  const int32_t first = file.Create(1);
  EXPECT_EQ(test::NativeErrorOf([&] { file.Create(1); }), 30383);
  const uint32_t u = pm_.UsablePageSize();
  // The first page keeps a 10-byte prefix before the content, so u - 10 fills it exactly and u - 9
  // spills one byte into a second page. 3u + 5 spans several pages, and 0 and 1 cover the empty
  // and tiny cases.
  for (size_t size :
       {size_t(0), size_t(1), size_t(u - 10), size_t(u - 9), size_t(3 * u + 5), size_t(u)}) {
    auto bytes = Pattern(size, uint8_t(size));
    file.WriteWhole(1, bytes.data(), int32_t(size));
    pm_.CommitSession(1);
    EXPECT_EQ(file.ReadAll(1), bytes) << size;
    EXPECT_EQ(file.Info(1).StoredSize, int32_t(size));
  }
  // Reopened from the file, under the same password.
  pm_.Close();
  TVLMOpenOptions options;
  pm_.OpenFile(path_, TVLMPassword("pw", 1), options);
  TVLMInternalDBTransactedAccessFile again(pm_, kMetadata);
  again.Open(first);
  EXPECT_EQ(again.ReadAll(1), Pattern(u, uint8_t(u)));
  // Asking for u + 1 bytes when u are stored is refused.
  EXPECT_EQ(test::NativeErrorOf([&] { again.ReadWhole(1, int32_t(u) + 1); }), 30387);
}

// Shrinking content from 4u to 100 bytes hands back the surplus pages, so LastUsedPageNo drops.
TEST_F(InternalFilesTest, ShorterContentGivesSurplusPagesBack) {
  TVLMInternalDBTransactedAccessFile file(pm_, kMetadata);
  file.Create(1);
  auto big = Pattern(4 * pm_.UsablePageSize(), 1);
  file.WriteWhole(1, big.data(), int32_t(big.size()));
  pm_.CommitSession(1);
  const int32_t usedBefore = pm_.Header().MainHeader().LastUsedPageNo;
  auto small = Pattern(100, 2);
  file.WriteWhole(1, small.data(), 100);
  pm_.CommitSession(1);
  EXPECT_EQ(file.ReadAll(1), small);
  EXPECT_LT(pm_.Header().MainHeader().LastUsedPageNo, usedBefore);
  // The last page's link ends the chain, and the old bytes after the content are gone.
  TVLMPage* page = pm_.GetPage(1, file.FirstPage());
  EXPECT_EQ(page->NextPageNo(), -1);
  // Index 10 + 100 is the first byte after the prefix and the 100 bytes of content. It must now be
  // zero, not a leftover of the larger content.
  EXPECT_EQ(page->Data()[10 + 100], 0);
  pm_.ReleasePage(page);
}

TEST_F(InternalFilesTest, CompressedContentRoundTrips) {
  TVLMInternalDBTransactedAccessFile file(pm_, kMetadata);
  file.Create(1);
  std::string text;
  for (int i = 0; i < 500; ++i) text += "field definition " + std::to_string(i % 7) + "; ";
  // The two extra arguments ask for compression. The repeated text shrinks, so the stored size
  // falls below the uncompressed size.
  file.WriteWhole(1, text.data(), int32_t(text.size()), 1, 1);
  pm_.CommitSession(1);
  TVLMInternalFileInfo info = file.Info(1);
  EXPECT_EQ(info.Algorithm, 1);
  EXPECT_EQ(info.UncompressedSize, int32_t(text.size()));
  EXPECT_LT(info.StoredSize, info.UncompressedSize);
  auto back = file.ReadAll(1);
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  // A damaged stream is reported, never returned.
  TVLMPage* page = pm_.GetPage(1, file.FirstPage());
  // Flipping a byte inside the stored stream makes decompression fail with an error. The rollback
  // then drops the edited page.
  page->Data()[20] ^= 0xFF;
  pm_.ReleasePage(page);
  EXPECT_EQ(test::NativeErrorOf([&] { file.ReadAll(1); }), 20189);
  pm_.RollbackSession(1);
}

TEST_F(InternalFilesTest, DirectAccessFileIsPlainRawAndLockable) {
  TVLMInternalDBDirectAccessFile file(pm_, kLocks);
  const int32_t size = 10000;  // three pages
  // Create takes a byte size here, and 10000 bytes need three pages.
  const int32_t first = file.Create(size);
  pm_.CommitSession(kVLMSystemSession);
  EXPECT_EQ(file.Pages().size(), 3u);
  auto bytes = Pattern(300, 7);
  file.Write(4000, bytes.data(), 300);  // across the first page boundary
  std::vector<uint8_t> back(300);
  file.Read(4000, back.data(), 300);
  EXPECT_EQ(back, bytes);
  // A write ending at 10100 runs past the 10000 bytes, and a read at 10001 starts past them. Each
  // is refused with its own code.
  EXPECT_EQ(test::NativeErrorOf([&] { file.Write(9900, bytes.data(), 200); }), 20158);
  EXPECT_EQ(test::NativeErrorOf([&] { file.Read(10001, back.data(), 1); }), 20159);
  // Plain on disk: the bytes are where the layout puts them.
  std::string disk = test::ReadFileBytes(path_);
  const size_t at = size_t(pm_.DataBytePosition(first, 10 + 4000));
  EXPECT_EQ(uint8_t(disk[at]), bytes[0]);
  EXPECT_EQ(uint8_t(disk[size_t(pm_.PageOffset(first)) + 20]), 0);  // no cipher id

  TVLMInternalDBDirectAccessFile reopened(pm_, kLocks);
  reopened.Open(first);
  EXPECT_EQ(reopened.Size(), size);
  EXPECT_EQ(reopened.Pages(), file.Pages());
  TVLMInternalDBDirectAccessFile wrongType(pm_, 5);
  EXPECT_EQ(test::NativeErrorOf([&] { wrongType.Open(first); }), 20155);

  // A region across pages locks all or nothing, and tests as locked from another descriptor.
  pm_.Close();
  TVLMOpenOptions shared;
  shared.MultiUser = true;  // opens the file shared, so a second descriptor can look at it
  pm_.OpenFile(path_, TVLMPassword("pw", 1), shared);
  // The region 4040 to 4059 straddles the end of the first page, so the lock covers bytes on two
  // pages. The other descriptor then sees both sides locked.
  EXPECT_TRUE(file.LockRegion(4040, 20));
  TVLMDatabaseFile other;
  other.Open(path_, TVLMDatabaseFile::kAccessRead, TVLMDatabaseFile::kShareReadWrite);
  const int64_t lastOfFirstPage = pm_.DataBytePosition(file.Pages()[0], 4055);
  const int64_t firstOfSecondPage = pm_.DataBytePosition(file.Pages()[1], 0);
  EXPECT_TRUE(other.IsByteLocked(lastOfFirstPage));
  EXPECT_TRUE(other.IsByteLocked(firstOfSecondPage));
  EXPECT_TRUE(file.IsRegionLocked(4000, 100));
  EXPECT_TRUE(file.UnlockRegion(4040, 20));
  EXPECT_FALSE(file.IsRegionLocked(4000, 100));
}

// Name lookups ignore case: a new name or rename target that differs only in case from an existing
// name is refused. Each operation on a missing name has its own code, and a 256-character name is
// refused.
TEST_F(InternalFilesTest, TableListFindsCaseInsensitivelyAndKeepsOrder) {
  TVLMTableListFile list(pm_);
  const int32_t first = list.Create();
  for (int i = 0; i < 3; ++i)
    list.Add({"table" + std::to_string(i), 100 + i, 10 + i, 20 + i, 30 + i});
  pm_.CommitSession(kVLMSystemSession);
  EXPECT_EQ(list.Find("TABLE1").TableId, 101);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Add({"Table2", 1, 1, 1, 1}); }), 30395);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Find("nope"); }), 30396);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Delete("nope"); }), 30405);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Rename("nope", "x"); }), 30397);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Rename("table0", "TABLE2"); }), 30395);
  EXPECT_THROW(list.Add({std::string(256, 'n'), 1, 1, 1, 1}), EDatabaseError);

  TVLMInternalDBTransactedAccessFile raw(pm_, static_cast<uint16_t>(TVLMPageType::TableList));
  raw.Open(first);
  // Each entry takes 272 bytes, so three entries store 816.
  EXPECT_EQ(raw.Info(kVLMSystemSession).StoredSize, 3 * 272);
  list.Delete("table1");
  list.Rename("table2", "Renamed");
  pm_.CommitSession(kVLMSystemSession);
  auto bytes = raw.ReadAll(kVLMSystemSession);
  ASSERT_EQ(bytes.size(), 2u * 272);
  // An entry is a length byte, the name, a field at offset 256 and a last field at 268. Deleting
  // table1 moves the later entry up into slot 1: its length byte is 7, its id 102, and its last
  // field 30 + 2.
  EXPECT_EQ(bytes[272], 7);  // "Renamed" moved up into the second entry
  EXPECT_EQ(std::string(bytes.begin() + 273, bytes.begin() + 280), "Renamed");
  EXPECT_EQ(GetI32(bytes.data() + 272 + 256), 102);
  EXPECT_EQ(GetI32(bytes.data() + 272 + 268), 32);

  TVLMTableListFile reread(pm_);
  reread.Open(first);
  EXPECT_EQ(reread.Names(), (std::vector<std::string>{"table0", "Renamed"}));
  // Opening a list object that is already open is refused.
  EXPECT_EQ(test::NativeErrorOf([&] { reread.Open(first); }), 30393);
}

// rows[held][requested] is '1' where the two types are compatible. Column 6 is all '0', so type 6
// is never granted alongside a held type, and row 6 grants nothing while type 6 is held.
TEST(TableLocksCompatibilityTest, MatchesTheTable) {
  // held type by requested type; typed here from the table, separately from the code.
  const char* rows[7] = {"1111110", "1111010", "1110110", "1100010",
                         "1010010", "1111110", "0000000"};
  for (int held = 0; held < 7; ++held)
    for (int requested = 0; requested < 7; ++requested)
      EXPECT_EQ(TableLocksCompatible(held, requested), rows[held][requested] == '1')
          << held << "," << requested;
}

TEST_F(InternalFilesTest, TableLocksBetweenSlots) {
  TVLMTableLocksFile tooMany(pm_);
  // INT32_MAX / 12 + 1 slots at 12 bytes each no longer fit in int32, so Create refuses them, and
  // it refuses zero slots as well.
  EXPECT_THROW(tooMany.Create(INT32_MAX / 12 + 1), EDatabaseError);  // 12 bytes a slot overflow
  EXPECT_THROW(tooMany.Create(0), EDatabaseError);
  TVLMTableLocksFile locks(pm_);
  locks.Create(3);
  pm_.CommitSession(kVLMSystemSession);
  // Two managers over two descriptors of the file stand for two processes.
  TVLMDiskPageManager otherPm;
  TVLMOpenOptions options;
  options.MultiUser = true;
  pm_.Close();
  TVLMOpenOptions mine;
  mine.MultiUser = true;
  pm_.OpenFile(path_, TVLMPassword("pw", 1), mine);
  otherPm.OpenFile(path_, TVLMPassword("pw", 1), options);
  // a and b open the same locks file through separate managers, so a lock taken through one is
  // visible through the other.
  TVLMTableLocksFile a(pm_), b(otherPm);
  a.Open(locks.File().FirstPage());
  b.Open(locks.File().FirstPage());
  TVLMDatabaseTableLockManager managerA(3, false), managerB(3, false);

  EXPECT_TRUE(managerA.LockTable(0, a, 2, 1, 2));
  EXPECT_FALSE(managerA.LockTable(0, a, 2, 1, 2));       // type 2 is never taken twice
  EXPECT_FALSE(managerB.LockTable(1, b, 3, 2, 2));       // 3 conflicts with a held 2
  // The trailing true lets slot 1 take type 3 even though slot 0 holds type 2.
  EXPECT_TRUE(managerB.LockTable(1, b, 3, 1, 2, true));  // unless asked to ignore it
  managerB.UnlockTable(1, b, 3);
  EXPECT_TRUE(managerB.LockTable(1, b, 1, 1, 2));  // 1 and 2 get along
  // A second lock of the same type from the same slot is counted. After one unlock the slot still
  // holds the lock, and only the second unlock releases it.
  EXPECT_TRUE(managerB.LockTable(1, b, 1, 1, 2));  // counted
  managerB.UnlockTable(1, b, 1);
  EXPECT_TRUE(managerB.Holds(1, b.File().FirstPage(), 1));
  managerB.UnlockTable(1, b, 1);
  EXPECT_FALSE(managerB.HoldsAny(1));
  // Unlocking a type that is no longer held raises an error. Slot 3 is outside the three slots the
  // managers were built with.
  EXPECT_EQ(test::NativeErrorOf([&] { managerB.UnlockTable(1, b, 1); }), 20202);
  EXPECT_EQ(test::NativeErrorOf([&] { managerB.LockTable(3, b, 1, 1, 2); }), 20200);
  managerA.UnlockTable(0, a, 2);
  EXPECT_TRUE(managerB.LockTable(1, b, 3, 1, 2));

  // Record locks are keyed by the pair. Another slot's conflicting request on {7, 3} waits for its
  // release, while {7, 4} is independent.
  EXPECT_TRUE(managerA.LockRecord(0, a, {7, 3}, 1, 2));
  EXPECT_FALSE(managerB.LockRecord(1, b, {7, 3}, 2, 2));
  managerA.UnlockRecord(0, a, {7, 3});
  EXPECT_TRUE(managerB.LockRecord(1, b, {7, 3}, 1, 2));
  EXPECT_TRUE(managerA.LockRecord(0, a, {7, 4}, 1, 2));  // another record is free
  managerA.UnlockRecord(0, a, {7, 4});
  managerB.UnlockRecord(1, b, {7, 3});
  managerB.UnlockTable(1, b, 3);
  otherPm.Close();
}

TEST_F(InternalFilesTest, TableLockManagerStaysAvailableWhileItWaitsForTheLocksFile) {
  TVLMTableLocksFile locks(pm_);
  locks.Create(2);
  pm_.CommitSession(kVLMSystemSession);
  pm_.Close();
  TVLMOpenOptions shared;
  shared.MultiUser = true;
  pm_.OpenFile(path_, TVLMPassword("pw", 1), shared);
  TVLMTableLocksFile table(pm_);
  table.Open(locks.File().FirstPage());
  // Another process holds the locks file's whole-file lock.
  TVLMDatabaseFile other;
  other.Open(path_, TVLMDatabaseFile::kAccessReadWrite, TVLMDatabaseFile::kShareReadWrite);
  // The byte at the locks file's first page offset serves as its whole-file lock. Holding it from
  // another descriptor makes LockTable wait.
  const int64_t fileLock = pm_.PageOffset(table.File().FirstPage());
  ASSERT_TRUE(other.LockByte(fileLock));

  // The wait setting stays in force for the rest of the process, so it is reset with {} after the
  // join.
  SetLockWaitForTests({300, 10});
  TVLMDatabaseTableLockManager manager(2, false);
  std::atomic<bool> done{false};
  bool granted = false;
  std::thread waiter([&] {
    granted = manager.LockTable(0, table, 1, 1, 2);
    done = true;
  });
  // The 100 ms sleep gives the waiter time to start waiting. The check on done then confirms that
  // LockTable is still blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it start waiting
  // Asking the manager something must not wait for the other process's lock to go.
  EXPECT_FALSE(manager.HoldsAny(1));
  EXPECT_FALSE(done);
  other.UnlockByte(fileLock);
  // Releasing the byte lets the waiting LockTable go ahead, and it then reports the lock as
  // granted.
  waiter.join();
  SetLockWaitForTests({});
  EXPECT_TRUE(granted);
  EXPECT_TRUE(manager.Holds(0, table.File().FirstPage(), 1));
  manager.UnlockTable(0, table, 1);
}

}  // namespace
}  // namespace vlm
