// Tests of map pages changed in memory between commits of a single-user file: the commit writes
// every one of them, a rollback or a failed step takes back exactly its own changes, and no page
// number is handed out twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "engine/pages/disk_page_manager.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

// The smallest pages, one to an extent, put an EAM page every 1888 pages and a PFS page every
// 3776, so a few thousand pages cross both.
class MapWritesTest : public ::testing::Test {
 protected:
  void SetUp() override { pm_.CreateFile(path_, TVLMPassword("", 0), 1, 512); }
  std::vector<int32_t> AddPages(int32_t session, int count) {
    std::vector<int32_t> numbers;
    for (int i = 0; i < count; ++i) {
      TVLMPage* page = pm_.AddPage(session, kRecord);
      numbers.push_back(page->PageNo());
      pm_.ReleasePage(page);
    }
    return numbers;
  }
  // The maps a process killed now would leave: the file alone, without its journal.
  test::TMapReport MapsOfTheFileAlone() {
    const std::string copy = dir_.File("copy.vlm");
    std::filesystem::remove(copy);
    std::filesystem::copy_file(path_, copy);
    return test::CheckFreeSpaceMaps(copy);
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("maps.vlm");
  std::shared_ptr<test::TFaultFileOps> ops_ = std::make_shared<test::TFaultFileOps>();
  TVLMDiskPageManager pm_{ops_};
};

TEST_F(MapWritesTest, CommitWritesEveryMapPageTheSessionChanged) {
  ASSERT_EQ(pm_.FreeSpace().PagesPerPfs(), 3776);
  ASSERT_EQ(pm_.FreeSpace().PagesPerEam(), 1888);
  AddPages(1, 5);
  pm_.CommitSession(1);
  const int32_t lastCommitted = pm_.Header().MainHeader().LastUsedPageNo;
  const std::vector<int32_t> numbers = AddPages(1, 3900);
  EXPECT_EQ(std::set<int32_t>(numbers.begin(), numbers.end()).size(), numbers.size());
  // Until the commit the file keeps the last commit's header and maps.
  test::TMapReport before = MapsOfTheFileAlone();
  EXPECT_EQ(before.LastUsedPageNo, lastCommitted);
  EXPECT_TRUE(before.Unsafe.empty()) << before.Describe();

  pm_.CommitSession(1);
  test::TMapReport after = MapsOfTheFileAlone();
  EXPECT_EQ(after.LastUsedPageNo, *std::max_element(numbers.begin(), numbers.end()));
  EXPECT_TRUE(after.Clean()) << after.Describe();
}

TEST_F(MapWritesTest, RolledBackNumbersGoToTheNextSessionAndNeverTwice) {
  AddPages(1, 5);
  pm_.CommitSession(1);
  const std::vector<int32_t> rolledBack = AddPages(1, 150);
  const std::vector<int32_t> kept = AddPages(2, 30);
  pm_.CommitSession(2);
  pm_.RollbackSession(1);
  for (int32_t n : rolledBack) EXPECT_FALSE(pm_.FreeSpace().IsPageUsed(n)) << n;
  for (int32_t n : kept) EXPECT_TRUE(pm_.FreeSpace().IsPageUsed(n)) << n;

  const std::vector<int32_t> again = AddPages(3, 150);
  std::set<int32_t> all(kept.begin(), kept.end());
  for (int32_t n : again) EXPECT_TRUE(all.insert(n).second) << "page " << n << " handed out twice";
  pm_.CommitSession(3);
  pm_.Close();
  test::TMapReport report = test::CheckFreeSpaceMaps(path_);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

// A step that fails takes back its own map changes in memory and leaves those of the steps
// before it, which the commit then writes.
TEST_F(MapWritesTest, FailedGrowKeepsTheEarlierAllocationsOfTheTransaction) {
  AddPages(1, 5);
  pm_.CommitSession(1);
  std::vector<int32_t> numbers;
  // Allocate until the next page needs the file to grow.
  while (pm_.Header().MainHeader().LastUsedPageNo + 1 < pm_.Header().MainHeader().PageCount ||
         numbers.empty()) {
    numbers.push_back(AddPages(1, 1)[0]);
  }
  const int32_t pageCount = pm_.Header().MainHeader().PageCount;
  using Ops = test::TFaultFileOps;
  ops_->Arm({.FailAt = 1, .Kinds = Ops::kTruncate});
  EXPECT_EQ(test::NativeErrorOf([&] { pm_.AddPage(1, kRecord); }), 30370);
  ASSERT_TRUE(ops_->Injected());
  ops_->Disarm();
  EXPECT_FALSE(pm_.Broken());
  EXPECT_EQ(pm_.Header().MainHeader().PageCount, pageCount);
  for (int32_t n : numbers) EXPECT_TRUE(pm_.FreeSpace().IsPageUsed(n)) << n;

  const int32_t next = AddPages(1, 1)[0];
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), next), 0);
  numbers.push_back(next);
  pm_.CommitSession(1);
  test::TMapReport report = MapsOfTheFileAlone();
  EXPECT_EQ(report.LastUsedPageNo, *std::max_element(numbers.begin(), numbers.end()));
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

}  // namespace
}  // namespace vlm
