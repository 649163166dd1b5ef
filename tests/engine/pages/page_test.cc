// Tests of the page header and the sorted page list.

#include "engine/pages/page.h"

#include <gtest/gtest.h>

#include "engine/file/exception.h"
#include "engine/pages/sorted_page_list.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

// InitBuffer lays out a fresh header for the given type: TableRecord is stored as 10, there is no
// next page (-1), CRC and crypto algorithm are 0, and the data area is 4096 bytes less 40, which
// is 4056.
TEST(PageTest, NewPageHeader) {
  TVLMPage page(nullptr, 4096);
  page.InitBuffer(static_cast<uint16_t>(TVLMPageType::TableRecord));
  EXPECT_EQ(page.Signature(), "VLMP");
  EXPECT_EQ(page.ModificationCounter(), 0);
  EXPECT_EQ(page.PageType(), 10);
  EXPECT_EQ(page.NextPageNo(), -1);
  EXPECT_EQ(page.PageCrc(), 0u);
  EXPECT_EQ(page.PageCryptoAlgorithm(), 0);
  EXPECT_EQ(page.Owner(0), -1);
  EXPECT_EQ(page.Owner(1), -1);
  EXPECT_EQ(page.Owner(2), 0);
  EXPECT_EQ(page.DataSize(), 4056u);
  // Every byte from offset 34 to the end of the buffer starts zeroed, the data area included.
  for (uint32_t i = 34; i < 4096; ++i) ASSERT_EQ(page.Buffer()[i], 0) << i;
}

// Type numbers run from 0 to 12, and 13 is the first that PageTypeName refuses, with 30382 and the
// number in the text.
TEST(PageTest, TypeNamesAndErrors) {
  EXPECT_EQ(PageTypeName(0), "Unknown Page");
  EXPECT_EQ(PageTypeName(3), "PFS Page");
  EXPECT_EQ(PageTypeName(12), "TableIndex Page");
  try {
    PageTypeName(13);
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 30382);
    EXPECT_EQ(e.Text(), "Unknown Page Type: (13)");
  }
  try {
    // The message names the found type (10) first and the wanted type (2) second, each by its
    // PageTypeName.
    RaiseWrongPageType(30423, 10, 2);
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.Text(), "Wrong page type. Found 'TableRecord Page', but wanted: 'EAM Page'");
  }
  // A page whose buffer was never initialised cannot grow; the lambda yields 20038 from the
  // exception, or 0 if nothing is thrown.
  TVLMPage page(nullptr, 4096);
  EXPECT_EQ(
      [&] {
        try {
          page.GrowBuffer(8192);
        } catch (const EVLMException& e) {
          return e.NativeError();
        }
        return 0;
      }(),
      20038);
  page.InitBuffer(1);
  // Growing to fewer bytes than the page already has is refused.
  EXPECT_THROW(page.GrowBuffer(100), EVLMException);
  page.Data()[5] = 42;
  // Growing keeps the existing data bytes, and the data area ends with the new size: 8192 - 40 =
  // 8152.
  page.GrowBuffer(8192);
  EXPECT_EQ(page.Data()[5], 42);
  EXPECT_EQ(page.DataSize(), 8192u - 40);
}

// The counter rises by one up to 0x7FFFFFFC; that value, anything above it and any negative value
// step to 0, so results stay within 0..0x7FFFFFFC.
TEST(PageTest, ModificationCounterSteps) {
  const std::pair<int32_t, int32_t> steps[] = {
      {0, 1},          {41, 42},        {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0},
      {0x7FFFFFFD, 0}, {0x7FFFFFFE, 0}, {0x7FFFFFFF, 0},          {-5, 0}};
  for (auto [from, to] : steps) EXPECT_EQ(NextModificationCounter(from), to) << from;
}

// A 64-byte page with only its number set is enough here, because the list tests read nothing but
// PageNo.
std::unique_ptr<TVLMPage> NumberedPage(int32_t n) {
  auto page = std::make_unique<TVLMPage>(nullptr, 64);
  page->SetPageNo(n);
  return page;
}

TEST(SortedPageListTest, FindsInOrderAndWalksOldestFirst) {
  TVLMSortedPageList list;
  // Deleting from an empty list fails with 20165, while deleting a missing number from a non-empty
  // list fails with 20166.
  EXPECT_EQ(test::NativeErrorOf([&] { list.Delete(1); }), 20165);
  for (int32_t n : {50, 10, 30, 20, 40}) list.Insert(NumberedPage(n));
  std::vector<int32_t> order;
  for (TVLMPage* p : list.Pages()) order.push_back(p->PageNo());
  EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(list.Find(30)->PageNo(), 30);
  EXPECT_EQ(list.Find(31), nullptr);
  // Touch makes a page the newest, so insertion order 50, 10, 30, 20, 40 with 50 and then 10
  // touched walks as 30, 20, 40, 50, 10.
  list.Touch(50);
  list.Touch(10);
  std::vector<int32_t> walk;
  list.WalkOldestFirst([&](TVLMPage* p) {
    walk.push_back(p->PageNo());
    return true;
  });
  EXPECT_EQ(walk, (std::vector<int32_t>{30, 20, 40, 50, 10}));
  EXPECT_EQ(test::NativeErrorOf([&] { list.Touch(31); }), 20167);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Delete(31); }), 20166);
  // Extract hands back ownership of the page and removes it from the list, leaving four.
  EXPECT_EQ(list.Extract(30)->PageNo(), 30);
  EXPECT_EQ(list.Count(), 4u);
}

// A page found just before it leaves the list must not be found afterwards, and a new page of
// the same number must be the one found then.
TEST(SortedPageListTest, FindAfterRemovalSeesTheCurrentPage) {
  TVLMSortedPageList list;
  for (int32_t n : {1, 2, 3}) list.Insert(NumberedPage(n));
  ASSERT_NE(list.Find(2), nullptr);
  // gone still owns page 2, so the list must stop finding it even though the page object exists.
  std::unique_ptr<TVLMPage> gone = list.Extract(2);
  EXPECT_EQ(list.Find(2), nullptr);
  EXPECT_EQ(test::NativeErrorOf([&] { list.Touch(2); }), 20167);
  TVLMPage* fresh = list.Insert(NumberedPage(2));
  EXPECT_EQ(list.Find(2), fresh);
  EXPECT_EQ(list.Find(3)->PageNo(), 3);
  list.Clear();
  EXPECT_EQ(list.Find(3), nullptr);
  // Removing the last entry releases the storage; the remembered page goes with it.
  list.Insert(NumberedPage(7));
  ASSERT_NE(list.Find(7), nullptr);
  list.Delete(7);
  EXPECT_EQ(list.Find(7), nullptr);
}

// Entries taken out are used again for later pages: after each fill and emptying the new pages
// are found, sorted and walked as if the list were new, and a number already in it is refused
// without losing the entry it would have used.
TEST(SortedPageListTest, ReusedEntriesBehaveAsNewOnes) {
  TVLMSortedPageList list;
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each round shifts the numbers by round, so reused entries carry numbers other than the ones
    // they held before.
    for (int32_t n : {5, 3, 9, 1}) list.Insert(NumberedPage(n + round));
    // A duplicate number is refused with 20064 and the count stays at four.
    EXPECT_EQ(test::NativeErrorOf([&] { list.Insert(NumberedPage(3 + round)); }), 20064);
    EXPECT_EQ(list.Count(), 4u);
    list.Touch(5 + round);
    std::vector<int32_t> walk;
    list.WalkOldestFirst([&](TVLMPage* p) {
      walk.push_back(p->PageNo() - round);
      return true;
    });
    // With 5 touched, the walk is the insertion order without 5, followed by 5.
    EXPECT_EQ(walk, (std::vector<int32_t>{3, 9, 1, 5}));
    std::vector<int32_t> order;
    for (TVLMPage* p : list.Pages()) order.push_back(p->PageNo() - round);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 5, 9}));
    for (int32_t n : {9, 1, 5, 3}) {
      ASSERT_NE(list.Find(n + round), nullptr);
      EXPECT_EQ(list.Extract(n + round)->PageNo(), n + round);
      EXPECT_EQ(list.Find(n + round), nullptr);
    }
    EXPECT_TRUE(list.Empty());
  }
}

// Capacity is 0 until the first insert, then 1000, and it grows in doubling steps of 2000 and then
// 4000, so 3001 pages need 7000.
TEST(SortedPageListTest, StorageGrowsAndShrinksInSteps) {
  TVLMSortedPageList list;
  EXPECT_EQ(list.Capacity(), 0u);
  list.Insert(NumberedPage(0));
  EXPECT_EQ(list.Capacity(), 1000u);
  for (int32_t n = 1; n < 1001; ++n) list.Insert(NumberedPage(n));
  EXPECT_EQ(list.Capacity(), 3000u);  // 1000, then a step of 2000
  for (int32_t n = 1001; n < 3001; ++n) list.Insert(NumberedPage(n));
  EXPECT_EQ(list.Capacity(), 7000u);  // then 4000
  // Deleting 3000 down to 6 leaves pages 0 to 5; the storage shrinks but never below the count.
  for (int32_t n = 3000; n >= 6; --n) list.Delete(n);
  EXPECT_LT(list.Capacity(), 7000u);
  EXPECT_GE(list.Capacity(), list.Count());
}

}  // namespace
}  // namespace vlm
