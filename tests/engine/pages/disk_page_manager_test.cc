// Tests of the disk page manager: encryption round trips, damaged pages, the commit bracket.

#include "engine/pages/disk_page_manager.h"
#include "engine/file/journal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/engine_checksum.h"
#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

class DiskPageManagerTest : public ::testing::Test {
 protected:
  void Create(const std::string& password = "secret") {
    pm_.CreateFile(path_, TVLMPassword(password, 1), 8, 4096);
  }
  void Reopen(const std::string& password = "secret") {
    pm_.Close();
    TVLMOpenOptions options;
    pm_.OpenFile(path_, TVLMPassword(password, 1), options);
  }
  // Adds a committed page whose data is a recognisable pattern.
  int32_t AddPatternPage(int32_t session, uint8_t seed) {
    TVLMPage* page = pm_.AddPage(session, kRecord);
    for (uint32_t i = 0; i < page->DataSize(); ++i) page->Data()[i] = uint8_t(seed + i * 7);
    int32_t n = page->PageNo();
    pm_.ReleasePage(page);
    return n;
  }
  std::string FilePage(int32_t pageNo) {
    return test::ReadFileBytes(path_).substr(380 + size_t(pageNo) * 4096, 4096);
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("pages.vlm");
  TVLMDiskPageManager pm_;
};

TEST_F(DiskPageManagerTest, EncryptedPageRoundTripsAndStaysPlainInMemory) {
  Create();
  const int32_t n = AddPatternPage(kVLMSystemSession, 3);
  EXPECT_EQ(n, 2);
  pm_.CommitSession(kVLMSystemSession);

  std::string onDisk = FilePage(n);
  EXPECT_EQ(onDisk.substr(0, 4), "VLMP");
  EXPECT_EQ(GetU16(reinterpret_cast<const uint8_t*>(onDisk.data()) + 8), kRecord);
  EXPECT_EQ(static_cast<uint8_t>(onDisk[20]), 1);  // page cipher id, readable
  std::string plain(4056, '\0');
  for (uint32_t i = 0; i < 4056; ++i) plain[i] = char(uint8_t(3 + i * 7));
  EXPECT_NE(onDisk.substr(40), plain);
  EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(onDisk.data()) + 14),
            EngineChecksum(0, plain.data(), plain.size()));

  // The cached copy stays plain after the write.
  TVLMPage* cached = pm_.GetPage(kVLMSystemSession, n, false, kRecord);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cached->Data()), 4056), plain);
  pm_.ReleasePage(cached);

  Reopen();
  TVLMPage* read = pm_.GetPage(kVLMSystemSession, n, false, kRecord);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read->Data()), 4056), plain);
  pm_.ReleasePage(read);
  // Map pages stay plain.
  EXPECT_EQ(static_cast<uint8_t>(FilePage(0)[40]), 0x07);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.GetPage(kVLMSystemSession, 1); }), 30434);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.DeletePage(kVLMSystemSession, 0); }), 30434);
}

// A commit writes runs of neighbouring pages together: each page must still land at its own
// place, sealed with its own checksum and cipher, and stay plain in the cache.
TEST_F(DiskPageManagerTest, NeighbouringPagesWrittenTogetherKeepTheirOwnContent) {
  Create();
  std::vector<int32_t> numbers;
  for (int i = 0; i < 150; ++i) numbers.push_back(AddPatternPage(1, uint8_t(i)));
  pm_.CommitSession(1);
  ASSERT_EQ(numbers.back() - numbers.front(), 149);  // one run, longer than one write takes
  auto expectPattern = [&](int i) {
    TVLMPageHold page(pm_.GetPage(1, numbers[i], false, kRecord));
    for (uint32_t k = 0; k < page->DataSize(); ++k)
      ASSERT_EQ(page->Data()[k], uint8_t(i + k * 7)) << "page " << numbers[i] << " byte " << k;
  };
  for (int i = 0; i < 150; ++i) expectPattern(i);
  Reopen();
  for (int i = 0; i < 150; ++i) expectPattern(i);
}

TEST_F(DiskPageManagerTest, CorruptedPageIsNeverHandedOut) {
  Create();
  const int32_t n = AddPatternPage(kVLMSystemSession, 1);
  pm_.CommitSession(kVLMSystemSession);
  pm_.Close();
  std::string file = test::ReadFileBytes(path_);
  file[380 + 4096 * n + 1000] ^= 0x01;
  test::WriteFileBytes(path_, file);
  TVLMOpenOptions options;
  pm_.OpenFile(path_, TVLMPassword("secret", 1), options);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      pm_.GetPage(kVLMSystemSession, n);
      FAIL() << "a corrupted page was handed out";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError(), 30446);
      EXPECT_EQ(e.Text(), "Decrypt page error. Check CRC failed. PageNo: 2");
    }
  }
  EXPECT_EQ(pm_.CachedPageCount(), 0u);
}

TEST_F(DiskPageManagerTest, WrongTypeAndBadNumbers) {
  Create();
  const int32_t n = AddPatternPage(kVLMSystemSession, 1);
  pm_.CommitSession(kVLMSystemSession);
  pm_.ReleaseAllPages();
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.GetPage(kVLMSystemSession, n, false, 12); }), 20153);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.GetPage(kVLMSystemSession, 200); }), 10471);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.GetPage(kVLMInvalidSession, n); }), 20186);
}

TEST_F(DiskPageManagerTest, CommitBracketAndEmptyCommit) {
  Create();
  AddPatternPage(kVLMSystemSession, 1);
  pm_.CommitSession(kVLMSystemSession);
  const std::string before = test::ReadFileBytes(path_);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(before.data()) + 38), 1);  // ChangeCounter
  EXPECT_EQ(before[42], 2);                                                    // State
  pm_.CommitSession(kVLMSystemSession);                                        // nothing to commit
  pm_.CommitSession(7);  // a session never seen
  EXPECT_EQ(test::ReadFileBytes(path_), before);
  AddPatternPage(5, 9);
  pm_.CommitSession(5);
  const std::string after = test::ReadFileBytes(path_);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(after.data()) + 38), 2);
  EXPECT_EQ(after[42], 2);
}

TEST_F(DiskPageManagerTest, RollbackGivesAddedPagesBack) {
  Create();
  AddPatternPage(kVLMSystemSession, 1);
  pm_.CommitSession(kVLMSystemSession);
  const int32_t a = AddPatternPage(3, 2);
  const int32_t b = AddPatternPage(3, 3);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  pm_.RollbackSession(3);
  EXPECT_FALSE(pm_.SessionHasChanges(3));
  EXPECT_FALSE(pm_.FreeSpace().IsPageUsed(3));
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(FilePage(3).data()) + 4), 0x7FFFFFFF);
  EXPECT_EQ(AddPatternPage(4, 5), 3);  // reused
  pm_.CommitSession(4);
}

TEST_F(DiskPageManagerTest, ChangedCachedPageMovesToItsSessionAndRollbackRestoresIt) {
  Create();
  const int32_t n = AddPatternPage(kVLMSystemSession, 1);
  pm_.CommitSession(kVLMSystemSession);
  TVLMPage* page = pm_.GetPage(6, n);
  const uint8_t original = page->Data()[0];
  page->Data()[0] = uint8_t(original + 1);
  page->SetDirty(true);
  pm_.ReleasePage(page);
  // Another session cannot read the uncommitted page.
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.GetPage(8, n); }), 20090);
  pm_.RollbackSession(6);
  TVLMPage* again = pm_.GetPage(8, n);
  EXPECT_EQ(again->Data()[0], original);
  // While session 8 holds it, session 9 cannot take it.
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.GetPage(9, n); }), 20090);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.CommitSession(8); }), 0);  // clean: nothing to commit
  pm_.ReleasePage(again);
}

TEST_F(DiskPageManagerTest, DeletedPageIsFreedAtCommit) {
  Create();
  const int32_t n = AddPatternPage(kVLMSystemSession, 1);
  const int32_t m = AddPatternPage(kVLMSystemSession, 2);
  pm_.CommitSession(kVLMSystemSession);
  pm_.DeletePage(2, n);
  pm_.DeletePage(2, n);  // a second delete of the same number is harmless
  EXPECT_TRUE(pm_.FreeSpace().IsPageUsed(n));
  pm_.CommitSession(2);
  EXPECT_FALSE(pm_.FreeSpace().IsPageUsed(n));
  EXPECT_TRUE(pm_.FreeSpace().IsPageUsed(m));
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(FilePage(n).data()) + 4), 0x7FFFFFFF);
}

TEST_F(DiskPageManagerTest, CommitRefusesHeldPagesAndCloseRefusesUncommittedOnes) {
  Create();
  TVLMPage* page = pm_.AddPage(1, kRecord);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.CommitSession(1); }), 20086);
  pm_.ReleasePage(page);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.Close(); }), 20097);
  pm_.CommitSession(1);
  // A held clean page from the cache also stops the session's commit.
  const int32_t n = AddPatternPage(1, 3);
  pm_.CommitSession(1);
  TVLMPage* cached = pm_.GetPage(1, n);
  AddPatternPage(1, 4);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.CommitSession(1); }), 20152);
  pm_.ReleasePage(cached);
  pm_.CommitSession(1);
  pm_.Close();
}

// A commit whose write fails at any point, once (ENOSPC or EIO) or for good. Failing once, the
// journal puts the file back at once: the added pages go back, the file holds the old pages with
// State 2 and the same open file commits again. Failing for good, nothing more is committed;
// opening the file again plays the journal back to the old pages without a repair.
TEST(DiskPageManagerFailedCommitTest, PutsTheFileBackOrRefusesLaterCommits) {
  for (const bool persistent : {false, true}) {
    for (const int error : {ENOSPC, EIO}) {
      for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(std::to_string(persistent) + " " + std::to_string(error) + " " +
                     std::to_string(failAt));
        test::TempDir dir;
        const std::string path = dir.File("failed.vlm");
        auto ops = std::make_shared<test::TFaultFileOps>();
        std::vector<int32_t> existing, added;
        std::string before;
        bool failed = false;
        {
          TVLMDiskPageManager pm(ops);
          pm.CreateFile(path, TVLMPassword("secret", 1), 8, 4096);
          for (int i = 0; i < 3; ++i) {
            TVLMPage* page = pm.AddPage(1, kRecord);
            existing.push_back(page->PageNo());
            pm.ReleasePage(page);
          }
          pm.CommitSession(1);
          // The numbers handed out next join the journal of the next commit.
          before = test::ReadFileBytes(path);
          for (int i = 0; i < 3; ++i) {
            TVLMPage* page = pm.AddPage(1, kRecord);
            added.push_back(page->PageNo());
            pm.ReleasePage(page);
          }
          TVLMPage* changed = pm.GetPage(1, existing[0], false, kRecord);
          changed->Data()[0] ^= 0x5A;
          changed->SetDirty(true);
          pm.ReleasePage(changed);
          ops->Arm({.FailAt = failAt, .Persistent = persistent, .Error = error});
          const int32_t code = test::NativeErrorOf([&] { pm.CommitSession(1); });
          failed = ops->Injected();
          ops->Disarm();
          if (!failed) {
            EXPECT_EQ(code, 0);
            pm.Close();
            break;  // every write of the commit has been made to fail
          }
          EXPECT_NE(code, 0);
          EXPECT_FALSE(pm.SessionHasChanges(1));
          if (!persistent) {
            for (int32_t n : added)
              EXPECT_TRUE(n >= pm.GetPageCount() || !pm.FreeSpace().IsPageUsed(n)) << n;
          }
          TVLMPage* page = pm.GetPage(2, existing[1], false, kRecord);
          page->Data()[0] ^= 1;
          page->SetDirty(true);
          pm.ReleasePage(page);
          if (persistent) {
            EXPECT_TRUE(pm.Broken());
            EXPECT_EQ(test::NativeErrorOf([&] { pm.CommitSession(2); }), 20214);
            pm.RollbackSession(2);
          } else {
            EXPECT_FALSE(pm.Broken());
            EXPECT_EQ(test::NativeErrorOf([&] { pm.CommitSession(2); }), 0);
          }
          pm.Close();
        }
        TVLMDiskPageManager pm;
        TVLMOpenOptions options;
        EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("secret", 1), options));
        EXPECT_FALSE(std::filesystem::exists(TVLMJournal::PathFor(path)));
        const test::TMapReport report = test::CheckFreeSpaceMaps(path);
        EXPECT_EQ(report.State, TVLMMainHeader::kConsistent);
        // A disk that failed for good cannot take the added numbers back: they stay marked used.
        if (persistent)
          EXPECT_TRUE(report.Unsafe.empty()) << report.Describe();
        else
          EXPECT_TRUE(report.Clean()) << report.Describe();
        TVLMPageHold one(pm.GetPage(3, existing[0], false, kRecord));
        EXPECT_EQ(one->Data()[0], 0);  // the failed change is not there
        one.Reset();
        if (persistent) {
          // Only the journal's play-back, nothing else, changed the file: it is as the last
          // commit left it.
          pm.Close();
          std::string after = test::ReadFileBytes(path);
          EXPECT_EQ(after.size(), before.size());
          EXPECT_TRUE(after == before) << "the file is not as before the commit";
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A commit that finds another connection's commit stopped half-way (State 1 in a file that was
// consistent when it was opened) must not hide that by writing State 2.
TEST_F(DiskPageManagerTest, CommitRefusesAFileAnotherConnectionLeftHalfWritten) {
  Create("");
  AddPatternPage(kVLMSystemSession, 1);
  pm_.CommitSession(kVLMSystemSession);
  std::string file = test::ReadFileBytes(path_);
  file[42] = 1;
  test::WriteFileBytes(path_, file);
  AddPatternPage(kVLMSystemSession, 2);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.CommitSession(kVLMSystemSession); }), 20214);
  EXPECT_EQ(test::ReadFileBytes(path_)[42], 1);
  pm_.RollbackSession(kVLMSystemSession);
  // Opened in that state (the repair declined), the file takes commits as before.
  Reopen("");
  AddPatternPage(kVLMSystemSession, 3);
  pm_.CommitSession(kVLMSystemSession);
  EXPECT_EQ(test::ReadFileBytes(path_)[42], 2);
}

// Two sessions may not free the same page, and a session may not free a page another session
// changed: one of them would write or hand out a page that is no longer its own.
TEST_F(DiskPageManagerTest, SessionsCannotDeleteWhatAnotherSessionHolds) {
  Create();
  const int32_t a = AddPatternPage(kVLMSystemSession, 1);
  const int32_t b = AddPatternPage(kVLMSystemSession, 2);
  const int32_t c = AddPatternPage(kVLMSystemSession, 3);
  pm_.CommitSession(kVLMSystemSession);
  auto change = [&](int32_t session, int32_t pageNo) {
    TVLMPage* page = pm_.GetPage(session, pageNo, false, kRecord);
    page->Data()[0] ^= 0xFF;
    page->SetDirty(true);
    pm_.ReleasePage(page);
  };

  pm_.DeletePage(1, a);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.DeletePage(2, a); }), 20090);
  change(2, b);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.DeletePage(1, b); }), 20090);
  // Changed after it was deleted: the deleting session's commit is refused before it writes.
  pm_.DeletePage(1, c);
  change(2, c);
  const std::string before = test::ReadFileBytes(path_);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.CommitSession(1); }), 20090);
  EXPECT_EQ(test::ReadFileBytes(path_), before);
  pm_.CommitSession(2);
  pm_.CommitSession(1);
  EXPECT_FALSE(pm_.FreeSpace().IsPageUsed(a));
  EXPECT_TRUE(pm_.FreeSpace().IsPageUsed(b));
  EXPECT_FALSE(pm_.FreeSpace().IsPageUsed(c));
}

// The NextObjectID lock nests: a holder can draw several ids while other descriptors wait.
TEST_F(DiskPageManagerTest, NextObjectIdLockNestsForItsHolder) {
  Create("");
  pm_.Close();
  TVLMOpenOptions shared;
  shared.MultiUser = true;
  pm_.OpenFile(path_, TVLMPassword("", 1), shared);
  SetLockWaitForTests({3, 1});
  {
    TVLMNextObjectIDLock hold(pm_.Header());
    EXPECT_EQ(pm_.NextObjectID(), 1);
    EXPECT_EQ(pm_.NextObjectID(), 2);
    TVLMDatabaseFile other;
    other.Open(path_, TVLMDatabaseFile::kAccessRead, TVLMDatabaseFile::kShareReadWrite);
    EXPECT_TRUE(other.IsByteLocked(pm_.Header().NextObjectIdPosition()));
  }
  TVLMDatabaseFile other;
  other.Open(path_, TVLMDatabaseFile::kAccessRead, TVLMDatabaseFile::kShareReadWrite);
  EXPECT_FALSE(other.IsByteLocked(pm_.Header().NextObjectIdPosition()));
  SetLockWaitForTests({});
}

TEST_F(DiskPageManagerTest, NextObjectIdCountsInTheFile) {
  Create();
  EXPECT_EQ(pm_.NextObjectID(), 1);
  EXPECT_EQ(pm_.NextObjectID(), 2);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(test::ReadFileBytes(path_).data()) + 376), 2);
  pm_.Close();
  TVLMOpenOptions options;
  options.ReadOnly = true;
  pm_.OpenFile(path_, TVLMPassword("secret", 1), options);
  int32_t first = pm_.NextObjectID();
  EXPECT_GE(first, 3);
  EXPECT_LT(first, 3 + 10000);
  EXPECT_EQ(pm_.NextObjectID(), first + 1);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(test::ReadFileBytes(path_).data()) + 376), 2);
  EXPECT_THROW(pm_.AddPage(1, kRecord), EVLMException);
}

TEST_F(DiskPageManagerTest, PartialAccessAndPageByteLocks) {
  Create("");
  const int32_t n = AddPatternPage(kVLMSystemSession, 0);
  pm_.CommitSession(kVLMSystemSession);
  uint8_t bytes[4] = {1, 2, 3, 4};
  pm_.WritePagePartial(n, 100, 4, bytes);
  uint8_t back[4] = {};
  pm_.ReadPagePartial(n, 100, 4, back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.ReadPagePartial(n, 4094, 4, back); }), 10476);
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.WritePagePartial(n, 4094, 4, bytes); }), 10477);
  EXPECT_EQ(pm_.DataBytePosition(n, 5), 380 + 2 * 4096 + 40 + 5);
  EXPECT_TRUE(pm_.LockPageByte(n, 5));
  EXPECT_TRUE(pm_.IsPageRegionLocked(n, 0, 10));
  EXPECT_FALSE(pm_.IsPageRegionLocked(n, 6, 10));
  EXPECT_TRUE(pm_.UnlockPageByte(n, 5));
  EXPECT_FALSE(pm_.IsPageRegionLocked(n, 0, 10));
}

// A long random workload: many sessions adding, changing, deleting, committing and rolling
// back, with a small cache. The cache never exceeds its capacity once pages are released; a page
// that one session deleted or changed cannot be deleted by another (20090), and a session cannot
// commit the deletion of a page another session changed meanwhile (20090). At the end the PFS
// bits are exactly the pages in use.
TEST_F(DiskPageManagerTest, RandomWorkloadKeepsCacheBoundedAndMapsExact) {
  Create();
  pm_.SetCacheCapacity(16);
  std::mt19937 random(12345);
  std::set<int32_t> committed;  // pages in use in the file
  std::map<int32_t, std::set<int32_t>> added, deleted, changed;
  auto claimedByOther = [&](int32_t session, int32_t pageNo) {
    for (int32_t s = 0; s < 4; ++s)
      if (s != session && (deleted[s].count(pageNo) || changed[s].count(pageNo))) return true;
    return false;
  };
  auto forget = [&](int32_t session) {
    added[session].clear();
    deleted[session].clear();
    changed[session].clear();
  };
  int refusedDeletes = 0;
  for (int step = 0; step < 1500; ++step) {
    const int32_t session = int32_t(random() % 4);
    const int action = int(random() % 10);
    if (action < 4) {
      TVLMPage* page = pm_.AddPage(session, kRecord);
      page->Data()[0] = uint8_t(step);
      added[session].insert(page->PageNo());
      pm_.ReleasePage(page);
    } else if (action < 6 && !committed.empty()) {
      auto it = committed.begin();
      std::advance(it, random() % committed.size());
      const bool changedElsewhere = [&] {
        for (int32_t s = 0; s < 4; ++s)
          if (s != session && changed[s].count(*it)) return true;
        return false;
      }();
      const int32_t error = test::NativeErrorOf([&] {
        TVLMPage* page = pm_.GetPage(session, *it, false, kRecord);
        page->Data()[1] = uint8_t(step);
        page->SetDirty(true);
        pm_.ReleasePage(page);
      });
      ASSERT_EQ(error, changedElsewhere ? 20090 : 0) << step;
      if (error == 0) changed[session].insert(*it);
    } else if (action == 6 && !committed.empty()) {
      auto it = committed.begin();
      std::advance(it, random() % committed.size());
      const bool expectRefusal = claimedByOther(session, *it);
      const int32_t error = test::NativeErrorOf([&] { pm_.DeletePage(session, *it); });
      ASSERT_EQ(error, expectRefusal ? 20090 : 0) << step;
      if (error == 0) deleted[session].insert(*it);
      refusedDeletes += error != 0;
    } else if (action < 9) {
      bool expectRefusal = false;
      for (int32_t n : deleted[session]) expectRefusal |= claimedByOther(session, n);
      const int32_t error = test::NativeErrorOf([&] { pm_.CommitSession(session); });
      ASSERT_EQ(error, expectRefusal ? 20090 : 0) << step;
      if (error != 0) {
        pm_.RollbackSession(session);
      } else {
        for (int32_t n : added[session]) committed.insert(n);
        for (int32_t n : deleted[session]) committed.erase(n);
      }
      forget(session);
    } else {
      pm_.RollbackSession(session);
      forget(session);
    }
    ASSERT_LE(pm_.CachedPageCount(), pm_.CacheCapacity()) << step;
  }
  EXPECT_GT(refusedDeletes, 0);
  for (int32_t s = 0; s < 4; ++s) {
    pm_.RollbackSession(s);
    forget(s);
  }
  const int32_t count = pm_.GetPageCount();
  for (int32_t n = 0; n < count; ++n) {
    if (pm_.FreeSpace().IsSystemPage(n)) continue;
    ASSERT_EQ(pm_.FreeSpace().IsPageUsed(n), committed.count(n) > 0) << n;
  }
  // Every page in use reads back and checks out.
  pm_.ReleaseAllPages();
  for (int32_t n : committed) pm_.ReleasePage(pm_.GetPage(0, n, false, kRecord));
}

TEST_F(DiskPageManagerTest, TwoProcessesNeverGetTheSamePage) {
  Create("");
  AddPatternPage(kVLMSystemSession, 0);
  pm_.CommitSession(kVLMSystemSession);
  pm_.Close();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  constexpr int kPerProcess = 60;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int status = 0;
      try {
        TVLMDiskPageManager pm;
        TVLMOpenOptions options;
        options.MultiUser = true;
        pm.OpenFile(path_, TVLMPassword("", 1), options);
        for (int i = 0; i < kPerProcess; ++i) {
          int32_t n = pm.FreeSpace().AllocatePage();
          if (write(fds[1], &n, sizeof n) != sizeof n) status = 3;
        }
        pm.Close();
      } catch (...) {
        status = 2;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  std::vector<int32_t> numbers;
  int32_t n;
  while (read(fds[0], &n, sizeof n) == sizeof n) numbers.push_back(n);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(numbers.size(), 2u * kPerProcess);
  std::set<int32_t> unique(numbers.begin(), numbers.end());
  EXPECT_EQ(unique.size(), numbers.size());
}

}  // namespace
}  // namespace vlm
