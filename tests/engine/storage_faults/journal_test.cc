// The rollback journal: a power cut at every write of a durable single-page commit leaves a
// file that opens, without a repair, either before or after the commit; a journal that belongs
// to another state of the file is dropped, not played back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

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
      TVLMPageHold page(pm.GetPage(1, pageNo, false, kRecord));
      std::fill(page->Data(), page->Data() + page->DataSize(), 0x22);
      page->SetDirty(true);
      page.Reset();
      ops->Arm({.FailAt = cutAt, .Persistent = true});
      test::NativeErrorOf([&] { pm.CommitSession(1, true); });
      injected = ops->Injected();
      // The machine dies here: whatever was not synced is gone.
      ops->PowerCut();
      if (!pm.Broken()) pm.RollbackSession(1);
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
    TVLMPageHold page(pm.GetPage(1, pageNo, false, kRecord));
    std::fill(page->Data(), page->Data() + page->DataSize(), 0x22);
    page->SetDirty(true);
    page.Reset();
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
      TVLMPageHold page(pm.GetPage(1, pageNo, false, kRecord));
      std::fill(page->Data(), page->Data() + page->DataSize(), v);
      page->SetDirty(true);
      page.Reset();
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

}  // namespace
}  // namespace vlm
