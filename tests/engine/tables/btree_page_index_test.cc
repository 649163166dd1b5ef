// TVLMBTreePageIndex with its record-page and BLOB-page variants: page order, values, removal at
// 0, the room tests and which entries the search for a page with room looks at.
#include "engine/tables/btree_page_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "btree_fixture.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

// 512-byte pages (the smallest a file takes): a leaf holds 75 entries, an inner node 56, so
// some thousands of pages make a tree of three levels.
constexpr uint32_t kSmallPages = 512;

class PageIndexTest : public test::IndexFileFixture {
 protected:
  void SetUp() override { CreateFile(kSmallPages); }

  std::vector<int32_t> Listed(TVLMBTreePageIndex& index) {
    std::vector<int32_t> pages;
    for (int32_t p = index.FirstPage(kSession); p != -1; p = index.NextPage(kSession, p))
      pages.push_back(p);
    return pages;
  }
};

TEST_F(PageIndexTest, PagesStayInSignedOrderWithTheirValues) {
  TVLMBTreeRecordPageIndex index(pm_, 1000);
  const int32_t root = index.Create(kSession);
  std::vector<int32_t> pages;
  for (int32_t p = 1; p <= 12000; ++p) pages.push_back(p * 3);
  pages.push_back(-7);
  std::shuffle(pages.begin(), pages.end(), std::mt19937(9));
  for (int32_t p : pages) index.AddValue(kSession, p, uint32_t((p + 7) % 500) + 1);
  EXPECT_GE(index.CheckIntegrity(kSession).Depth, 3);
  EXPECT_EQ(index.RootPageNo(), root);

  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(Listed(index), pages);
  EXPECT_EQ(index.FirstPage(kSession), -7);
  EXPECT_EQ(index.LastPage(kSession), 36000);
  EXPECT_EQ(index.PriorPage(kSession, 36000), 35997);
  EXPECT_EQ(index.PriorPage(kSession, 3), -7);
  EXPECT_EQ(index.PriorPage(kSession, -7), -1);
  EXPECT_EQ(index.NextPage(kSession, 4), 6);  // from an unlisted page too
  EXPECT_EQ(index.NextPage(kSession, 36000), -1);
  EXPECT_EQ(index.ReadValue(kSession, 300), 308);
  EXPECT_TRUE(index.Locate(kSession, 9));
  EXPECT_FALSE(index.Locate(kSession, 10));

  // Values change in place; at 0 the page leaves the index.
  index.AddValue(kSession, 300, 5);
  EXPECT_EQ(index.ReadValue(kSession, 300), 313);
  index.SubtractValue(kSession, 300, 6);
  EXPECT_EQ(index.ReadValue(kSession, 300), 307);
  index.WriteValue(kSession, 300, 2);
  index.SubtractValue(kSession, 300, 2);
  EXPECT_FALSE(index.Locate(kSession, 300));
  index.SetValue(kSession, 303, 0);
  EXPECT_FALSE(index.Locate(kSession, 303));
  index.SetValue(kSession, 301, 4);
  EXPECT_EQ(index.ReadValue(kSession, 301), 4);

  EXPECT_EQ(test::NativeErrorOf([&] { index.ReadValue(kSession, 300); }), 20028);
  EXPECT_EQ(test::NativeErrorOf([&] { index.WriteValue(kSession, 300, 1); }), 20028);
  EXPECT_EQ(test::NativeErrorOf([&] { index.SubtractValue(kSession, 300, 1); }), 20112);
  EXPECT_EQ(test::NativeErrorOf([&] { index.SetValue(kSession, 300, 0); }), 20112);
  EXPECT_EQ(test::NativeErrorOf([&] { index.SubtractValue(kSession, 301, 5); }), 20037);

  // Removing every page leaves an empty root.
  for (int32_t p : Listed(index)) index.SetValue(kSession, p, 0);
  EXPECT_EQ(index.FirstPage(kSession), -1);
  EXPECT_EQ(index.CheckIntegrity(kSession).Pages, 1);
  EXPECT_EQ(index.RootPageNo(), root);
}

// Inserts raise the count of the last page through the path that LastEntry found: on a tree of
// three levels that path must name the last leaf's last entry and nothing else.
TEST_F(PageIndexTest, TheLastEntryIsReadAndRaisedThroughItsPath) {
  TVLMBTreeRecordPageIndex index(pm_, 1000);
  index.Create(kSession);
  TVLMKeyPath path;
  int32_t pageNo = 0;
  uint16_t value = 0;
  EXPECT_FALSE(index.LastEntry(kSession, path, pageNo, value));

  for (int32_t p = 1; p <= 6000; ++p) index.SetValue(kSession, p, uint32_t(p % 700) + 1);
  ASSERT_GE(index.CheckIntegrity(kSession).Depth, 3);
  ASSERT_TRUE(index.LastEntry(kSession, path, pageNo, value));
  EXPECT_EQ(pageNo, 6000);
  EXPECT_EQ(value, 6000 % 700 + 1);
  index.WriteValueAt(kSession, path, 999);
  EXPECT_EQ(index.ReadValue(kSession, 6000), 999);
  EXPECT_EQ(index.ReadValue(kSession, 5999), 5999 % 700 + 1);
  // The room test holds on this path too, and a refused value leaves the entry as it was.
  EXPECT_EQ(test::NativeErrorOf([&] { index.WriteValueAt(kSession, path, 1001); }), 20106);
  EXPECT_EQ(index.ReadValue(kSession, 6000), 999);

  // The last pages gone, the new last entry is found on the leaf before.
  for (int32_t p = 6000; p > 5800; --p) index.SetValue(kSession, p, 0);
  ASSERT_TRUE(index.LastEntry(kSession, path, pageNo, value));
  EXPECT_EQ(pageNo, 5800);
  index.WriteValueAt(kSession, path, 7);
  EXPECT_EQ(index.ReadValue(kSession, 5800), 7);
  EXPECT_EQ(index.LastPage(kSession), 5800);
  EXPECT_GE(index.CheckIntegrity(kSession).Depth, 3);

  for (int32_t p : Listed(index)) index.SetValue(kSession, p, 0);
  EXPECT_FALSE(index.LastEntry(kSession, path, pageNo, value));
}

TEST_F(PageIndexTest, RoomTestsOfRecordAndBlobPages) {
  TVLMBTreeRecordPageIndex records(pm_, 3);
  records.Create(kSession);
  for (int i = 0; i < 3; ++i) records.AddValue(kSession, 40, 1);
  EXPECT_EQ(test::NativeErrorOf([&] { records.AddValue(kSession, 40, 1); }), 20106);
  EXPECT_EQ(records.ReadValue(kSession, 40), 3);
  EXPECT_EQ(test::NativeErrorOf([&] { records.AddValue(kSession, 41, 4); }), 20106);
  EXPECT_FALSE(records.Locate(kSession, 41));
  EXPECT_EQ(records.FindPageWithRoom(kSession, 1), -1);
  records.SubtractValue(kSession, 40, 1);
  EXPECT_EQ(records.FindPageWithRoom(kSession, 1), 40);

  // Shared BLOB pages: used + needed must stay below the usable size - 2.
  TVLMBTreeBlobPageIndex blobs(pm_);
  blobs.Create(kSession);
  const uint32_t usable = pm_.UsablePageSize();
  blobs.AddValue(kSession, 50, usable - 3);
  EXPECT_EQ(test::NativeErrorOf([&] { blobs.AddValue(kSession, 50, 1); }), 20106);
  blobs.SetValue(kSession, 51, 100);
  EXPECT_EQ(blobs.FindPageWithRoom(kSession, usable - 103), 51);
  EXPECT_EQ(blobs.FindPageWithRoom(kSession, usable - 102), -1);
}

TEST_F(PageIndexTest, FindPageWithRoomLooksAtTheLastLeafsWorthThenTheFirst) {
  TVLMBTreeRecordPageIndex index(pm_, 10);
  index.Create(kSession);
  constexpr int32_t kPages = 400;
  for (int32_t p = 1; p <= kPages; ++p) index.SetValue(kSession, p, 10);
  TVLMKeyPath path;
  ASSERT_TRUE(index.Tree().Last(kSession, path));
  const int lastLeaf = path.Leaf().EntryCount;
  ASSERT_TRUE(index.Tree().First(kSession, path));
  const int firstLeaf = path.Leaf().EntryCount;
  ASSERT_LT(firstLeaf + lastLeaf, kPages - 100);

  struct Case {
    std::vector<int32_t> withRoom;
    int32_t expected;
  } cases[] = {
      {{}, -1},
      {{kPages / 2}, -1},                                // deep inside: never examined
      {{2}, 2},                                          // in the first leaf's worth
      {{2, kPages - 1}, kPages - 1},                     // the end is examined first
      {{kPages - lastLeaf + 1}, kPages - lastLeaf + 1},  // last one of the backward walk
      {{kPages - lastLeaf - 1}, -1},
      {{firstLeaf}, firstLeaf},
      {{firstLeaf + 2}, -1},
  };
  for (const Case& c : cases) {
    for (int32_t p : c.withRoom) index.SetValue(kSession, p, 9);
    EXPECT_EQ(index.FindPageWithRoom(kSession, 1), c.expected);
    for (int32_t p : c.withRoom) index.SetValue(kSession, p, 10);
  }
}

TEST_F(PageIndexTest, ClearEmptiesAndDropFreesTheIndex) {
  TVLMBTreeBlobPageIndex index(pm_);
  const int32_t root = index.Create(kSession);
  for (int32_t p = 1; p <= 500; ++p) index.SetValue(kSession, p, 7);
  index.Clear(kSession);
  EXPECT_EQ(index.FirstPage(kSession), -1);
  EXPECT_EQ(index.RootPageNo(), root);
  index.SetValue(kSession, 3, 1);
  EXPECT_EQ(index.FirstPage(kSession), 3);
  index.Drop(kSession);
  EXPECT_EQ(test::NativeErrorOf([&] { index.FirstPage(kSession); }), 20105);
  EXPECT_EQ(test::NativeErrorOf([&] { index.Open(-1); }), 20104);
  pm_.CommitSession(kSession);
}

}  // namespace
}  // namespace vlm
