// Large values on BLOB pages: the small/large boundary, shared pages and their item ids, the page
// list of a large value (straddling pages, or on a new page after an exactly full one), deleting,
// values of older files with an ambiguous item, and damaged pages, locators and page lists.
#include "engine/tables/blob_store.h"

#include <gtest/gtest.h>

#include "engine/file/byte_order.h"
#include "support/engine_errors.h"
#include "table_storage_fixture.h"

namespace vlm::test {
namespace {

class BlobStoreTest : public TableStorageTest {
 protected:
  void SetUp() override {
    CreateDatabase();
    table_ = &Create("t", NoteDefinition());
    usable_ = static_cast<int64_t>(data_->Pages().UsablePageSize());
  }
  TVLMBlobStore& Store() { return table_->Blobs().Store(); }

  // A value of `length` stored bytes, each byte telling its position.
  static TVLMStoredBlob Value(int64_t length, uint8_t seed = 0) {
    TVLMStoredBlob value;
    value.Bytes.resize(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i)
      value.Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + seed);
    value.UncompressedLength = length;
    return value;
  }
  TVLMBlobRef Write(const TVLMStoredBlob& value) {
    const TVLMBlobRef ref = Store().Write(kSession, value);
    Commit();
    return ref;
  }
  void ExpectReads(const TVLMBlobRef& ref, const TVLMStoredBlob& value) {
    const TVLMStoredBlob read = Store().Read(kSession, ref);
    EXPECT_EQ(read.Bytes, value.Bytes);
    EXPECT_EQ(read.UncompressedLength, value.UncompressedLength);
    EXPECT_EQ(read.BlockCount, value.BlockCount);
  }
  std::vector<int32_t> ValuePages(const TVLMBlobRef& ref) {
    std::vector<int32_t> pages;
    Store().CollectValuePages(kSession, ref, pages);
    return pages;
  }

  TVLMDiskTableStorage* table_ = nullptr;
  int64_t usable_ = 0;
};

// L + 24 < U is small; L + 24 = U is already large.
TEST_F(BlobStoreTest, SmallUpToLPlus24BelowTheUsableSize) {
  ASSERT_EQ(usable_, 4056);
  const TVLMStoredBlob small = Value(usable_ - 25, 1), large = Value(usable_ - 24, 2);
  const TVLMBlobRef s = Write(small), l = Write(large);
  EXPECT_NE(s.Item, TVLMBlobRef::kOwnPages);
  EXPECT_EQ(l.Item, TVLMBlobRef::kOwnPages);
  EXPECT_EQ(Store().PageIndex().ReadValue(kSession, s.PageNo), 22 + small.Bytes.size());
  EXPECT_FALSE(Store().PageIndex().Locate(kSession, l.PageNo));
  ExpectReads(s, small);
  ExpectReads(l, large);
  // The large value: header with item -1 at 0, locator at 22, data from 32; the last byte
  // leaves room for the start of the list on the second page.
  const std::vector<uint8_t> first = PageData(l.PageNo);
  EXPECT_EQ(GetI16(&first[0]), -1);
  EXPECT_EQ(GetI64(&first[6]), usable_ - 24);
  EXPECT_EQ(GetI32(&first[28]), 2);  // two data pages
  EXPECT_EQ(ValuePages(l).size(), 2u);
  ExpectEveryPageOwnedOnce({table_}, ValuePages(l));
}

TEST_F(BlobStoreTest, DeletingTheMiddleOfThreeSharedItems) {
  const TVLMStoredBlob a = Value(100, 1), b = Value(200, 2), c = Value(300, 3);
  const TVLMBlobRef ra = Write(a), rb = Write(b), rc = Write(c);
  ASSERT_EQ(ra.PageNo, rb.PageNo);
  ASSERT_EQ(rb.PageNo, rc.PageNo);
  EXPECT_EQ(std::vector<int16_t>({ra.Item, rb.Item, rc.Item}), std::vector<int16_t>({0, 1, 2}));
  const uint16_t before = Store().PageIndex().ReadValue(kSession, ra.PageNo);
  EXPECT_EQ(before, 3 * 22 + 600);
  Store().Delete(kSession, rb);
  Commit();
  EXPECT_EQ(Store().PageIndex().ReadValue(kSession, ra.PageNo), before - (22 + 200));
  EXPECT_EQ(GetU16(PageData(ra.PageNo).data()), 2);
  ExpectReads(ra, a);
  ExpectReads(rc, c);
  EXPECT_EQ(NativeErrorOf([&] { Store().Read(kSession, rb); }), 20291);
  EXPECT_EQ(NativeErrorOf([&] { Store().Delete(kSession, rb); }), 20171);
  // A new item takes the count as its id unless that one is taken: 2 is, so 3.
  const TVLMBlobRef rd = Write(Value(10, 4));
  EXPECT_EQ(rd.Item, 3);
  // The last item gone, the page is freed and leaves the index.
  for (const TVLMBlobRef& ref : {ra, rc, rd}) Store().Delete(kSession, ref);
  Commit();
  EXPECT_FALSE(Store().PageIndex().Locate(kSession, ra.PageNo));
  ExpectEveryPageOwnedOnce({table_});
}

TEST_F(BlobStoreTest, SharedPagesFillUpAndANewOneIsTaken) {
  std::vector<std::pair<TVLMBlobRef, TVLMStoredBlob>> values;
  for (int i = 0; i < 30; ++i) {
    TVLMStoredBlob value = Value(500 + i, static_cast<uint8_t>(i));
    values.emplace_back(Store().Write(kSession, value), value);
  }
  Commit();
  std::map<int32_t, int64_t> used;
  for (const auto& [ref, value] : values) used[ref.PageNo] += 22 + int64_t(value.Bytes.size());
  EXPECT_GE(used.size(), 4u);
  for (const auto& [pageNo, bytes] : used) {
    EXPECT_LT(bytes, usable_ - 2);
    EXPECT_EQ(Store().PageIndex().ReadValue(kSession, pageNo), bytes);
  }
  for (const auto& [ref, value] : values) ExpectReads(ref, value);
}

// A value whose bytes end exactly at the end of a page puts its page list on a new page.
TEST_F(BlobStoreTest, APageListAfterAnExactlyFullPageStartsOnANewPage) {
  const TVLMStoredBlob value = Value((usable_ - 32) + usable_, 5);
  const TVLMBlobRef ref = Write(value);
  const std::vector<uint8_t> first = PageData(ref.PageNo);
  const int32_t listPage = GetI32(&first[22]);
  EXPECT_EQ(GetU16(&first[26]), 0);
  EXPECT_EQ(GetI32(&first[28]), 2);
  const std::vector<int32_t> pages = ValuePages(ref);
  ASSERT_EQ(pages.size(), 3u);  // two data pages and the list's own page
  EXPECT_EQ(pages[2], listPage);
  const std::vector<uint8_t> list = PageData(listPage);
  EXPECT_EQ(GetI32(&list[0]), pages[0]);
  EXPECT_EQ(GetI32(&list[4]), pages[1]);
  ExpectReads(ref, value);
  ExpectEveryPageOwnedOnce({table_}, pages);
  Store().Delete(kSession, ref);
  Commit();
  ExpectEveryPageOwnedOnce({table_});
}

// The list may straddle two pages and run on over several; NextPageNo links its parts.
TEST_F(BlobStoreTest, PageListsStraddlePagesAndRunOn) {
  for (int64_t length : {usable_ - 32 + 2 * usable_ - 2,  // 2 bytes left: the first entry splits
                         usable_ * 1200}) {               // 1201 entries need more than a page
    const TVLMStoredBlob value = Value(length, 9);
    const TVLMBlobRef ref = Write(value);
    ExpectReads(ref, value);
    ExpectEveryPageOwnedOnce({table_}, ValuePages(ref));
    Store().Delete(kSession, ref);
    Commit();
    ExpectEveryPageOwnedOnce({table_});
  }
}

// Older files mark some values with item 255: the announced page count decides, and a value
// that does not read one way is read the other.
TEST_F(BlobStoreTest, AnAmbiguousItemIsReadEitherWay) {
  const TVLMStoredBlob large = Value(3 * usable_, 1), small = Value(30, 2);
  TVLMBlobRef l = Write(large);
  const TVLMBlobRef shared = Write(small);
  Damage(shared.PageNo, 2, {0xFF, 0x00});  // the item's id becomes 255
  Commit();
  l.Item = TVLMBlobRef::kAmbiguousItem;
  const TVLMBlobRef s{shared.PageNo, TVLMBlobRef::kAmbiguousItem};
  EXPECT_TRUE(Store().HasOwnPages(kSession, l));
  ExpectReads(l, large);
  ExpectReads(s, small);
  Store().Delete(kSession, s);
  Store().Delete(kSession, l);
  Commit();
  EXPECT_FALSE(Store().PageIndex().Locate(kSession, s.PageNo));
  ExpectEveryPageOwnedOnce({table_});
}

// Every count, length, locator and link on BLOB pages comes from the file.
TEST_F(BlobStoreTest, DamagedValuesRaiseInsteadOfReadingWrongBytes) {
  const TVLMBlobRef small = Write(Value(40, 1));
  const TVLMBlobRef large = Write(Value(3 * usable_ + 100, 2));
  const std::vector<int32_t> pages = ValuePages(large);
  ASSERT_EQ(pages.size(), 4u);  // the list follows the last 132 bytes on the fourth page
  struct Case {
    const char* what;
    int32_t pageNo;
    int32_t offset;
    std::vector<uint8_t> bytes;
    bool shared;
  };
  auto i64 = [](int64_t v) {
    std::vector<uint8_t> b(8);
    PutI64(b.data(), v);
    return b;
  };
  auto i32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    PutI32(b.data(), v);
    return b;
  };
  const Case cases[] = {
      {"item count beyond the page", small.PageNo, 0, {0xFF, 0xFF}, true},
      {"item length past the page", small.PageNo, 2 + 6, i64(5000), true},
      {"negative item length", small.PageNo, 2 + 6, i64(-1), true},
      {"length of a billion pages", large.PageNo, 6, i64(int64_t{1} << 50), false},
      {"entry count off by one", large.PageNo, 28, i32(5), false},
      {"list offset past the page", large.PageNo, 26, {0xFF, 0xFF}, false},
      {"list page beyond the file", large.PageNo, 22, i32(1 << 30), false},
      {"list entry naming page 0", pages[3], 132, i32(0), false},
      {"list entry repeating a page", pages[3], 136, i32(pages[0]), false},
      {"data page of another type", pages[1], -40 + 8, {12, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> original = PageData(c.pageNo);
    std::vector<uint8_t> header(40);
    {
      TVLMPageHold page(data_->Pages().GetPage(kSession, c.pageNo));
      std::memcpy(header.data(), page->Buffer(), 40);
    }
    Damage(c.pageNo, c.offset, c.bytes);
    Commit();
    const TVLMBlobRef& ref = c.shared ? small : large;
    EXPECT_EQ(NativeErrorOf([&] { Store().Read(kSession, ref); }), c.shared ? 20291 : 20162);
    if (!c.shared) {
      EXPECT_EQ(NativeErrorOf([&] { Store().Delete(kSession, ref); }), 20162);
      data_->Pages().RollbackSession(kSession);
    }
    // Put the page back as it was.
    Damage(c.pageNo, 0, original);
    Damage(c.pageNo, -40 + 8, {header[8], header[9]});
    Commit();
    ExpectReads(ref, c.shared ? Value(40, 1) : Value(3 * usable_ + 100, 2));
  }

  // A list whose continuation points back into itself ends in an error, not a loop.
  const TVLMBlobRef long_ = Write(Value(usable_ * 1500, 3));
  const std::vector<int32_t> longPages = ValuePages(long_);
  {
    TVLMPageHold page(data_->Pages().GetPage(kSession, longPages[longPages.size() - 2]));
    page->SetNextPageNo(page->PageNo());
    page->SetDirty(true);
  }
  Commit();
  EXPECT_EQ(NativeErrorOf([&] { Store().Read(kSession, long_); }), 20162);
}

}  // namespace
}  // namespace vlm::test
