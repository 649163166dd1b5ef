// The rollback journal: a power cut at every write of a durable single-page commit leaves a
// file that opens, without a repair, either before or after the commit; a journal that belongs
// to another state of the file is dropped, not played back; pages handed out before a process
// dies are given back; the empty journal goes with the last connection that has it open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/journal.h"
#include "engine/pages/disk_page_manager.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

// A file with one record page holding `value` in every data byte; returns its number.
int32_t MakeFile(const std::string& path, uint8_t value) {
  TVLMDiskPageManager pm;
  pm.CreateFile(path, TVLMPassword("pw", 1), 8, 1024);
  TVLMPageHold page(pm.AddPage(1, kRecord));
  std::fill(page->Data(), page->Data() + page->DataSize(), value);
  const int32_t n = page->PageNo();
  page.Reset();
  pm.CommitSession(1, true);
  pm.Close();
  return n;
}

// The value every data byte of the page holds, or -1 when they differ.
int PageValue(TVLMDiskPageManager& pm, int32_t pageNo) {
  TVLMPageHold page(pm.GetPage(2, pageNo, false, kRecord));
  for (uint32_t i = 1; i < page->DataSize(); ++i)
    if (page->Data()[i] != page->Data()[0]) return -1;
  return page->Data()[0];
}

// Fills every data byte of an existing page with `value`, as a change of session 1.
void Overwrite(TVLMDiskPageManager& pm, int32_t pageNo, uint8_t value) {
  TVLMPageHold page(pm.GetPage(1, pageNo, false, kRecord));
  std::fill(page->Data(), page->Data() + page->DataSize(), value);
  page->SetDirty(true);
}

// Commits session 1 durably with `plan` armed, then the machine dies: whatever was not synced is
// gone. True when the planned fault was hit.
bool CommitThenPowerCut(TVLMDiskPageManager& pm, test::TFaultFileOps& ops,
                        const test::TFaultFileOps::Plan& plan) {
  ops.Arm(plan);
  test::NativeErrorOf([&] { pm.CommitSession(1, true); });
  const bool injected = ops.Injected();
  ops.PowerCut();
  if (!pm.Broken()) pm.RollbackSession(1);
  return injected;
}

TEST(JournalTest, PowerCutAtEveryWriteOfADurableCommit) {
  for (int cutAt = 1;; ++cutAt) {
    SCOPED_TRACE(cutAt);
    test::TempDir dir;
    const std::string path = dir.File("cut.vlm");
    const int32_t pageNo = MakeFile(path, 0x11);
    auto ops = std::make_shared<test::TFaultFileOps>();
    bool injected = false;
    {
      TVLMDiskPageManager pm(ops);
      TVLMOpenOptions options;
      pm.OpenFile(path, TVLMPassword("pw", 1), options);
      Overwrite(pm, pageNo, 0x22);
      injected = CommitThenPowerCut(pm, *ops, {.FailAt = cutAt, .Persistent = true});
    }
    TVLMDiskPageManager pm;
    TVLMOpenOptions options;
    EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
    const int value = PageValue(pm, pageNo);
    if (injected)
      EXPECT_TRUE(value == 0x11 || value == 0x22) << value;
    else
      EXPECT_EQ(value, 0x22);
    const test::TMapReport report = test::CheckFreeSpaceMaps(path);
    EXPECT_EQ(report.State, TVLMMainHeader::kConsistent);
    EXPECT_TRUE(report.Unsafe.empty()) << report.Describe();
    pm.Close();
    if (::testing::Test::HasFailure() || !injected) break;
  }
}

// The journal file keeps its size between commits, so behind a small commit's records lie the
// synced records of an earlier, larger one. A power cut at any write of the small commit (whole
// or torn) must play back its own records only: the pages only the earlier commit changed keep
// its values.
TEST(JournalTest, APowerCutAfterALargerCommitPlaysBackOnlyItsOwnRecords) {
  for (bool torn : {false, true}) {
    for (int cutAt = 1;; ++cutAt) {
      SCOPED_TRACE(testing::Message() << "torn " << torn << ", cut at " << cutAt);
      test::TempDir dir;
      const std::string path = dir.File("grown.vlm");
      std::vector<int32_t> pages{MakeFile(path, 0x11)};
      auto ops = std::make_shared<test::TFaultFileOps>();
      bool injected = false;
      {
        TVLMDiskPageManager pm(ops);
        TVLMOpenOptions options;
        pm.OpenFile(path, TVLMPassword("pw", 1), options);
        // Pages with gaps between them are saved as records of their own, so the earlier
        // commit's later records line up behind the small commit's.
        for (int i = 0; i < 6; ++i) {
          TVLMPageHold page(pm.AddPage(1, kRecord));
          std::fill(page->Data(), page->Data() + page->DataSize(), 0x11);
          if (i % 2 == 1) pages.push_back(page->PageNo());
        }
        pm.CommitSession(1, true);
        // Every listed page changes: their old bytes fill the journal.
        for (int32_t pageNo : pages) Overwrite(pm, pageNo, 0x22);
        pm.CommitSession(1, true);
        Overwrite(pm, pages[0], 0x33);
        injected =
            CommitThenPowerCut(pm, *ops, {.FailAt = cutAt, .Persistent = true, .Torn = torn});
      }
      TVLMDiskPageManager pm;
      TVLMOpenOptions options;
      EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
      const int first = PageValue(pm, pages[0]);
      if (injected)
        EXPECT_TRUE(first == 0x22 || first == 0x33) << first;
      else
        EXPECT_EQ(first, 0x33);
      for (size_t i = 1; i < pages.size(); ++i) EXPECT_EQ(PageValue(pm, pages[i]), 0x22) << i;
      pm.Close();
      if (::testing::Test::HasFailure() || !injected) break;
    }
  }
}

TEST(JournalTest, AJournalOfAnotherStateIsDroppedNotPlayedBack) {
  test::TempDir dir;
  const std::string path = dir.File("stale.vlm");
  const int32_t pageNo = MakeFile(path, 0x11);
  // A hot journal made by a commit that is then cut short: keep a copy of it.
  std::string journal;
  {
    auto ops = std::make_shared<test::TFaultFileOps>();
    TVLMDiskPageManager pm(ops);
    TVLMOpenOptions options;
    pm.OpenFile(path, TVLMPassword("pw", 1), options);
    Overwrite(pm, pageNo, 0x22);
    // Fail a write in place for good, so the journal cannot be played back at once.
    ops->Arm({.FailAt = 6, .Persistent = true});
    test::NativeErrorOf([&] { pm.CommitSession(1, true); });
    ASSERT_TRUE(ops->Injected());
    journal = test::ReadFileBytes(TVLMJournal::PathFor(path));
  }
  ASSERT_FALSE(journal.empty());
  {
    // Opening plays it back; two commits later the saved copy belongs to an older state.
    TVLMDiskPageManager pm;
    TVLMOpenOptions options;
    EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
    EXPECT_EQ(pm.Header().JournalAtOpen(), TVLMJournal::Recovery::Restored);
    EXPECT_EQ(PageValue(pm, pageNo), 0x11);
    for (uint8_t v : {0x33, 0x44}) {
      Overwrite(pm, pageNo, v);
      pm.CommitSession(1, true);
    }
    pm.Close();
  }
  test::WriteFileBytes(TVLMJournal::PathFor(path), journal);
  TVLMDiskPageManager pm;
  TVLMOpenOptions options;
  EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
  EXPECT_EQ(pm.Header().JournalAtOpen(), TVLMJournal::Recovery::Discarded);
  EXPECT_EQ(PageValue(pm, pageNo), 0x44);
  pm.Close();
  EXPECT_FALSE(std::filesystem::exists(TVLMJournal::PathFor(path)));
}

// Page numbers handed out or given back before a commit begin the journal of that commit. A
// process that dies before the commit leaves the journal hot (and the file grown, or not at all
// changed), and opening the file again restores the file of the last commit byte for byte.
TEST(JournalTest, MapChangesOfAProcessThatDiesBeforeItsCommitAreUndone) {
  struct Case {
    const char* name;
    int pages;
    bool rollBackFirst;
  };
  const Case cases[] = {
      {"a few pages from the free space", 3, false},
      {"the file grows by extents and a map page", 300, false},
      {"a rollback gives pages back, then more are taken", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.File("dies.vlm");
    MakeFile(path, 0x11);
    const std::string before = test::ReadFileBytes(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TVLMDiskPageManager pm;
      TVLMOpenOptions options;
      pm.OpenFile(path, TVLMPassword("pw", 1), options);
      if (c.rollBackFirst) {
        for (int i = 0; i < c.pages; ++i) pm.ReleasePage(pm.AddPage(1, kRecord));
        pm.RollbackSession(1);
      }
      for (int i = 0; i < c.pages; ++i) pm.ReleasePage(pm.AddPage(1, kRecord));
      _exit(0);  // no commit, no close
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(std::filesystem::file_size(TVLMJournal::PathFor(path)), 0u)
        << "the child left no journal";
    {
      TVLMDiskPageManager pm;
      TVLMOpenOptions options;
      EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
      EXPECT_EQ(pm.Header().JournalAtOpen(), TVLMJournal::Recovery::Restored);
      pm.Close();
    }
    EXPECT_TRUE(test::ReadFileBytes(path) == before) << "the file is not as last committed";
    const test::TMapReport report = test::CheckFreeSpaceMaps(path);
    EXPECT_TRUE(report.Clean()) << report.Describe();
  }
}

// Connections sharing a file in multi-user mode keep the journal open between commits: it stays
// while any of them has it, and the last one to close removes it.
TEST(JournalTest, TheLastMultiUserConnectionRemovesTheEmptyJournal) {
  test::TempDir dir;
  const std::string path = dir.File("shared.vlm");
  const int32_t pageNo = MakeFile(path, 0x11);
  const std::string journal = TVLMJournal::PathFor(path);
  auto commit = [&](TVLMDiskPageManager& pm, uint8_t value) {
    Overwrite(pm, pageNo, value);
    pm.CommitSession(1, false);
  };
  auto first = std::make_unique<TVLMDiskPageManager>();
  auto second = std::make_unique<TVLMDiskPageManager>();
  TVLMOpenOptions options;
  options.MultiUser = true;
  first->OpenFile(path, TVLMPassword("pw", 1), options);
  second->OpenFile(path, TVLMPassword("pw", 1), options);
  commit(*first, 0x22);
  commit(*second, 0x33);
  first->Close();
  EXPECT_TRUE(std::filesystem::exists(journal)) << "removed while another connection has it";
  // The remaining connection goes on committing through it.
  commit(*second, 0x44);
  second->Close();
  EXPECT_FALSE(std::filesystem::exists(journal));
  // A connection that never committed leaves no journal either, and one removed under a
  // connection that opens it next is made again.
  first->OpenFile(path, TVLMPassword("pw", 1), options);
  second->OpenFile(path, TVLMPassword("pw", 1), options);
  commit(*first, 0x55);
  first->Close();
  EXPECT_FALSE(std::filesystem::exists(journal));
  commit(*second, 0x66);
  EXPECT_EQ(PageValue(*second, pageNo), 0x66);
  second.reset();
  EXPECT_FALSE(std::filesystem::exists(journal));
  TVLMDiskPageManager pm;
  TVLMOpenOptions single;
  EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), single));
  EXPECT_EQ(PageValue(pm, pageNo), 0x66);
  pm.Close();
}

// A multi-user connection that finds the journal of another connection's commit cut short plays
// it back before its own commit, and still writes its own pages.
TEST(JournalTest, ACommitAfterAnotherConnectionsCutCommitKeepsItsOwnPages) {
  test::TempDir dir;
  const std::string path = dir.File("shared.vlm");
  const int32_t cutPage = MakeFile(path, 0x11);
  int32_t ownPage = 0;
  {
    TVLMDiskPageManager pm;
    TVLMOpenOptions options;
    pm.OpenFile(path, TVLMPassword("pw", 1), options);
    TVLMPageHold page(pm.AddPage(1, kRecord));
    std::fill(page->Data(), page->Data() + page->DataSize(), 0x55);
    ownPage = page->PageNo();
    page.Reset();
    pm.CommitSession(1, true);
    pm.Close();
  }
  TVLMOpenOptions options;
  options.MultiUser = true;
  auto ops = std::make_shared<test::TFaultFileOps>();
  TVLMDiskPageManager cut(ops);
  cut.OpenFile(path, TVLMPassword("pw", 1), options);
  TVLMDiskPageManager other;
  other.OpenFile(path, TVLMPassword("pw", 1), options);
  Overwrite(other, ownPage, 0x66);
  Overwrite(cut, cutPage, 0x22);
  ops->Arm({.FailAt = 6, .Persistent = true});
  test::NativeErrorOf([&] { cut.CommitSession(1, true); });
  ASSERT_TRUE(ops->Injected());
  ASSERT_TRUE(std::filesystem::exists(TVLMJournal::PathFor(path)));

  other.CommitSession(1, true);
  EXPECT_EQ(PageValue(other, ownPage), 0x66);
  EXPECT_EQ(PageValue(other, cutPage), 0x11);
  other.Close();
  ops->Disarm();
  test::NativeErrorOf([&] { cut.Close(); });

  TVLMDiskPageManager pm;
  TVLMOpenOptions single;
  EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), single));
  EXPECT_EQ(PageValue(pm, ownPage), 0x66);
  EXPECT_EQ(PageValue(pm, cutPage), 0x11);
  pm.Close();
  const test::TMapReport report = test::CheckFreeSpaceMaps(path);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

}  // namespace
}  // namespace vlm
