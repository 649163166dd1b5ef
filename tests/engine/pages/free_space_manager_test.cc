// Tests of the free-space maps: allocation order, map page positions, growing and shrinking.

#include "engine/pages/free_space_manager.h"

#include <gtest/gtest.h>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/pages/disk_page_manager.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

class FreeSpaceTest : public ::testing::Test {
 protected:
  void Create(uint32_t pageSize = 4096, uint16_t extent = 8, const std::string& password = "pw") {
    pm_.CreateFile(path_, TVLMPassword(password, 1), extent, pageSize);
  }
  TVLMDatabaseFreeSpaceManager& Fsm() { return pm_.FreeSpace(); }
  const TVLMMainHeader& Main() { return pm_.Header().MainHeader(); }
  // Reads a 4-byte value of the file directly.
  int32_t FileI32(int64_t offset) {
    std::string bytes = test::ReadFileBytes(path_);
    return GetI32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("fsm.vlm");
  TVLMDiskPageManager pm_;
};

TEST_F(FreeSpaceTest, FirstAllocationsOfANewFile) {
  Create();
  EXPECT_EQ(pm_.PageOffset(0), 380);
  EXPECT_EQ(pm_.PageOffset(2), 8572);
  EXPECT_EQ(Fsm().AllocatePage(), 2);
  EXPECT_EQ(Main().PageCount, 6);
  EXPECT_EQ(Main().LastUsedPageNo, 2);
  EXPECT_EQ(test::ReadFileBytes(path_).size(), 380u + 6 * 4096);
  std::string file = test::ReadFileBytes(path_);
  EXPECT_EQ(file.substr(380, 4), "VLMP");
  EXPECT_EQ(file[380 + 8], 3);                            // page 0: PFS
  EXPECT_EQ(file[380 + 4096 + 8], 2);                     // page 1: EAM
  EXPECT_EQ(static_cast<uint8_t>(file[380 + 40]), 0x07);  // pages 0, 1, 2 in use
  EXPECT_EQ(file[380 + 20], 0);                           // map pages are plain

  for (int32_t expected : {3, 4, 5}) EXPECT_EQ(Fsm().AllocatePage(), expected);
  EXPECT_EQ(Main().PageCount, 6);
  EXPECT_EQ(Fsm().AllocatePage(), 6);
  EXPECT_EQ(Main().PageCount, 14);
  EXPECT_EQ(FileI32(30), 14);  // the header on disk follows
  EXPECT_EQ(FileI32(34), 6);
  EXPECT_EQ(Fsm().AllocatePage(), 7);
  EXPECT_EQ(Fsm().AllocatePage(), 8);  // extent 0 is full now; extent 1 is next
}

TEST_F(FreeSpaceTest, SystemPagePositions) {
  Create();
  EXPECT_EQ(Fsm().PagesPerPfs(), 32448);
  EXPECT_EQ(Fsm().ExtentsPerEam(), 16224);
  EXPECT_EQ(Fsm().PagesPerEam(), 129792);
  EXPECT_EQ(Fsm().EamPageNo(1), 129793);  // 129792 is also a PFS position
  struct Case {
    int32_t page;
    bool system;
  };
  const Case cases[] = {{0, true},       {1, true},      {2, false},     {32447, false},
                        {32448, true},   {32449, false}, {129792, true}, {129793, true},
                        {129794, false}, {64896, true}};
  for (const auto& c : cases) EXPECT_EQ(Fsm().IsSystemPage(c.page), c.system) << c.page;
}

TEST_F(FreeSpaceTest, AllocationStepsOverTheSecondPfsPage) {
  // 512-byte pages, the smallest the engine makes: 472 usable bytes, so a PFS page covers
  // 3776 pages.
  Create(512, 8, "");
  const int32_t p = Fsm().PagesPerPfs();
  ASSERT_EQ(p, 3776);
  int32_t last = -1;
  for (int32_t i = 0; i < p; ++i) {
    int32_t n = Fsm().AllocatePage();
    ASSERT_FALSE(Fsm().IsSystemPage(n)) << n;
    ASSERT_GT(n, last);
    if (last == p - 1) {
      EXPECT_EQ(n, p + 1);
    }
    last = n;
  }
  EXPECT_GT(last, p);
  EXPECT_TRUE(Fsm().IsPageUsed(p));  // the second PFS page marks itself
}

TEST_F(FreeSpaceTest, FreeingLowersLastUsedAndShrinksByWholeGrowthAmounts) {
  Create();
  std::vector<int32_t> pages;
  for (int i = 0; i < 30; ++i) pages.push_back(Fsm().AllocatePage());
  ASSERT_EQ(pages.back(), 31);
  const int32_t count = Main().PageCount;
  ASSERT_EQ(count, 38);  // 6, 14, 22, 30, 38
  Fsm().FreePage(31);
  EXPECT_EQ(Main().LastUsedPageNo, 30);
  EXPECT_EQ(Main().PageCount, 38);  // free tail 7 < 8
  Fsm().FreePage(30);
  EXPECT_EQ(Main().LastUsedPageNo, 29);
  EXPECT_EQ(Main().PageCount, 30);  // free tail 8: cut 8
  EXPECT_EQ(FileI32(30), 30);
  EXPECT_EQ(test::ReadFileBytes(path_).size(), 380u + 30 * 4096);
  Fsm().FreePage(10);  // a hole: LastUsed stays
  EXPECT_EQ(Main().LastUsedPageNo, 29);
  EXPECT_EQ(Fsm().AllocatePage(), 10);  // and the hole is reused first
  Fsm().FreePage(28);
  EXPECT_EQ(test::NativeErrorOf([&] { Fsm().FreePage(28); }), 30427);
  EXPECT_EQ(test::NativeErrorOf([&] { Fsm().FreePage(30); }), 30430);
  EXPECT_EQ(test::NativeErrorOf([&] { Fsm().SetPageUsed(10, true); }), 30425);
  EXPECT_EQ(test::NativeErrorOf([&] { Fsm().SetPageUsed(30, true); }), 30430);
  for (int32_t n = 29; n >= 2; --n)
    if (n != 28) Fsm().FreePage(n);
  EXPECT_EQ(Main().LastUsedPageNo, -1);
  // The tail is cut in whole growth amounts (8 pages while the file has fewer than 90).
  EXPECT_EQ(Main().PageCount, 6);
  EXPECT_EQ(Fsm().AllocatePage(), 2);
}

// With an odd number of pages per extent an EAM page can sit inside a PFS page's range (with one
// page per extent and 512-byte pages, EAM page 1 is page 1888 of PFS page 0). A file that grew
// past it and was cut below it must grow past it again.
TEST_F(FreeSpaceTest, FileCutPastAnEamPageGrowsAgain) {
  Create(512, 1, "");
  const int32_t eam = Fsm().EamPageNo(1);
  ASSERT_EQ(eam, 1888);
  ASSERT_NE(eam % Fsm().PagesPerPfs(), 0);
  auto addPagesUpTo = [&](int32_t last) {
    std::vector<int32_t> added;
    while (Main().LastUsedPageNo < last) {
      TVLMPage* page = pm_.AddPage(1, kRecord);
      added.push_back(page->PageNo());
      pm_.ReleasePage(page);
    }
    pm_.CommitSession(1);
    return added;
  };
  const std::vector<int32_t> pages = addPagesUpTo(eam + 20);
  for (int32_t n : pages)
    if (n > 1500) pm_.DeletePage(1, n);
  pm_.CommitSession(1);
  ASSERT_LE(Main().PageCount, eam);
  test::TMapReport report = test::CheckFreeSpaceMaps(path_);
  EXPECT_TRUE(report.Clean()) << report.Describe();

  addPagesUpTo(eam + 20);
  EXPECT_GT(Main().PageCount, eam);
  report = test::CheckFreeSpaceMaps(path_);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

// A grow that fails leaves the file at its old size: the file is never longer than its
// PageCount says, and the maps are as they were.
TEST(FreeSpaceFailureTest, FailedGrowLeavesTheFileAsItWas) {
  test::TempDir dir;
  const std::string path = dir.File("grow.vlm");
  auto ops = std::make_shared<test::TFaultFileOps>();
  TVLMDiskPageManager pm(ops);
  pm.CreateFile(path, TVLMPassword("", 0), 8, 4096);
  for (int i = 0; i < 4; ++i) pm.ReleasePage(pm.AddPage(1, kRecord));  // pages 2 to 5
  pm.CommitSession(1);
  ASSERT_EQ(pm.Header().MainHeader().PageCount, 6);
  // The next page grows the file, and the extension fails.
  using Ops = test::TFaultFileOps;
  ops->Arm({.FailAt = 1, .Kinds = Ops::kTruncate});
  EXPECT_EQ(test::NativeErrorOf([&] { pm.AddPage(1, kRecord); }), 30370);
  ops->Disarm();
  EXPECT_FALSE(pm.Broken());
  EXPECT_EQ(test::ReadFileBytes(path).size(), 380u + 6 * 4096);
  test::TMapReport report = test::CheckFreeSpaceMaps(path);
  EXPECT_EQ(report.PageCount, 6);
  EXPECT_TRUE(report.Clean()) << report.Describe();
  // Nothing is left in doubt: the next allocation grows the file as usual.
  TVLMPage* page = pm.AddPage(1, kRecord);
  EXPECT_EQ(page->PageNo(), 6);
  pm.ReleasePage(page);
  pm.CommitSession(1);
  report = test::CheckFreeSpaceMaps(path);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

TEST_F(FreeSpaceTest, MapPagesOfTheWrongTypeAreReported) {
  Create();
  Fsm().AllocatePage();
  std::string file = test::ReadFileBytes(path_);
  file[380 + 4096 + 8] = 10;  // the EAM page now claims to be a record page
  pm_.Close();
  test::WriteFileBytes(path_, file);
  TVLMOpenOptions options;
  pm_.OpenFile(path_, TVLMPassword("pw", 1), options);
  try {
    Fsm().AllocatePage();
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 30423);
    EXPECT_EQ(e.Text(), "Wrong page type. Found 'TableRecord Page', but wanted: 'EAM Page'");
  }
}

}  // namespace
}  // namespace vlm
