// Tests of header counts left for the commit on a single-user file: what the file says between
// commits, after a rollback and close, and after a process that died before its commit.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/file/byte_order.h"
#include "engine/file/journal.h"
#include "engine/pages/disk_page_manager.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

int32_t FilePageCount(const std::string& path) {
  const std::string bytes = test::ReadFileBytes(path);
  return GetI32(reinterpret_cast<const uint8_t*>(bytes.data()) + 30);
}

class PendingCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pm_.CreateFile(path_, TVLMPassword("pw", 1), 8, 4096);
    AddPages(4);  // pages 2 to 5 fill the first growth
    pm_.CommitSession(1);
    ASSERT_EQ(FilePageCount(path_), 6);
  }
  void AddPages(int count) {
    for (int i = 0; i < count; ++i) pm_.ReleasePage(pm_.AddPage(1, kRecord));
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("pending.vlm");
  TVLMDiskPageManager pm_;
};

TEST_F(PendingCountsTest, CommitWritesTheCountsTakenBeforeIt) {
  AddPages(3);  // grows the file
  EXPECT_EQ(pm_.Header().MainHeader().PageCount, 14);
  pm_.CommitSession(1);
  EXPECT_EQ(FilePageCount(path_), 14);
  pm_.Close();
  test::TMapReport report = test::CheckFreeSpaceMaps(path_);
  EXPECT_EQ(report.LastUsedPageNo, 8);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

TEST_F(PendingCountsTest, RolledBackPagesLeaveHeaderAndMapsAgreeingAtClose) {
  AddPages(3);
  pm_.RollbackSession(1);
  pm_.Close();
  test::TMapReport report = test::CheckFreeSpaceMaps(path_);
  EXPECT_EQ(report.LastUsedPageNo, 5);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

TEST_F(PendingCountsTest, ProcessDyingBeforeTheCommitLeavesTheLastCommit) {
  AddPages(12);
  ASSERT_GT(pm_.Header().MainHeader().PageCount, 14);
  // What a killed process leaves: the file and its journal as they are now.
  const std::string copy = dir_.File("copy.vlm");
  std::filesystem::copy_file(path_, copy);
  std::filesystem::copy_file(TVLMJournal::PathFor(path_), TVLMJournal::PathFor(copy));
  TVLMDiskPageManager other;
  TVLMOpenOptions options;
  EXPECT_FALSE(other.OpenFile(copy, TVLMPassword("pw", 1), options));
  EXPECT_EQ(other.Header().MainHeader().PageCount, 6);
  EXPECT_EQ(other.Header().MainHeader().LastUsedPageNo, 5);
  other.Close();
  test::TMapReport report = test::CheckFreeSpaceMaps(copy);
  EXPECT_EQ(report.PageCount, 6);
  EXPECT_TRUE(report.Clean()) << report.Describe();
  pm_.RollbackSession(1);
}

}  // namespace
}  // namespace vlm
