// Key navigation: moves over groups of equal leading index values in both directions, counts
// and record numbers of groups, together with filters and ranges, key searches and Locate, and
// edits and deletes through the navigating cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "support/engine_errors.h"
#include "support/variant_values.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

TVLMVariant Text(const char* s) {
  TVLMVariant value;
  if (s) value.SetAsString(s);
  return value;
}

// Records whose CAT (nullptr for NULL) and N pass `test`; `offers` are the index conditions
// it implies, for the cursor to plan with.
class Where final : public TVLMRecordPredicate {
 public:
  explicit Where(std::function<bool(const char*, int64_t)> test,
                 std::vector<TVLMIndexCondition> offers = {})
      : test_(std::move(test)), offers_(std::move(offers)) {}
  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* record) override {
    const std::span<const uint8_t> memory(record, static_cast<size_t>(fields.MemoryRecordLength()));
    TVLMVariant cat, n;
    VLMGetFieldValue(fields, memory, 0, cat, kVLMErrGetFieldNo);
    VLMGetFieldValue(fields, memory, 1, n, kVLMErrGetFieldNo);
    const std::string text = cat.IsNull() ? std::string() : cat.AsString();
    return test_(cat.IsNull() ? nullptr : text.c_str(), n.AsLargeInt());
  }
  void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const override {
    out.insert(out.end(), offers_.begin(), offers_.end());
  }

 private:
  std::function<bool(const char*, int64_t)> test_;
  std::vector<TVLMIndexCondition> offers_;
};

std::unique_ptr<Where> NAbove(int64_t k) {
  return std::make_unique<Where>([k](const char*, int64_t n) { return n > k; });
}

bool Is(const char* cat, const char* value) {
  return cat != nullptr && std::string(cat) == value;
}

// The groups in index order: NULL {7, 8}, bank {2, 6}, Bank {4}, mail {1, 3}, shop {5}.
constexpr const char* kCats[] = {"mail", "bank", "mail", "Bank", "shop", "bank", nullptr, nullptr};

class KeyNavigationTest : public TableEngineTest {
 protected:
  // CAT string(30), N integer (1, 2, ... in insert order); index BY_CAT over CAT.
  TVLMLocalCursor& CreateCats(const std::vector<const char*>& cats, bool caseInsensitive = false) {
    TVLMFieldDefs fields;
    fields.AddNew("CAT", TVLMColumnType::String, 30);
    fields.AddNew("N", TVLMColumnType::Integer);
    TVLMIndexDefs indexes;
    TVLMIndexColumn column{"CAT"};
    column.CaseInsensitive = caseInsensitive;
    indexes.AddNew("BY_CAT", {column}, false);
    TVLMLocalCursor& cursor = NewCursor("cats");
    cursor.CreateTable(fields, indexes, {});
    cursor.OpenTable();
    for (size_t i = 0; i < cats.size(); ++i) EXPECT_EQ(Insert(cursor, cats[i], i + 1), 0);
    cursor.SetIndexName("BY_CAT");
    cursor.SetKeyNavigation("CAT", 1);
    return cursor;
  }
  static int32_t Insert(TVLMLocalCursor& cursor, const char* cat, size_t n) {
    cursor.InitRecord();
    cursor.SetFieldValue("CAT", Text(cat));
    cursor.SetFieldValue("N", Int(static_cast<int64_t>(n)));
    return cursor.Post(true);
  }
  static int64_t N(TVLMLocalCursor& cursor) { return cursor.GetFieldValue("N").AsLargeInt(); }
  // N of each record shown, moving forward from the start, or backward from the end.
  static std::vector<int64_t> Walk(TVLMLocalCursor& cursor, bool forward = true) {
    std::vector<int64_t> shown;
    if (forward)
      cursor.First();
    else
      cursor.Last();
    const auto mode = forward ? TVLMGetRecordMode::Next : TVLMGetRecordMode::Prior;
    while (cursor.GetRecord(mode) == kVLMGetRecordOk) shown.push_back(N(cursor));
    if (!forward) std::reverse(shown.begin(), shown.end());
    return shown;
  }
  // Each record's number, found by moving; and the record each number leads to.
  static void ExpectNumbers(TVLMLocalCursor& cursor, const std::vector<int64_t>& shown) {
    ASSERT_EQ(cursor.RecordCount(), static_cast<int64_t>(shown.size()));
    cursor.First();
    for (size_t i = 0; i < shown.size(); ++i) {
      ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
      EXPECT_EQ(cursor.GetRecNo(), static_cast<int64_t>(i + 1));
    }
    for (size_t i = shown.size(); i > 0; --i) {
      cursor.SetRecNo(static_cast<int64_t>(i));
      EXPECT_EQ(N(cursor), shown[i - 1]) << "record number " << i;
    }
  }
};

TEST_F(KeyNavigationTest, EachGroupShowsOnceAsItsFirstRecordInBothDirections) {
  TVLMLocalCursor& cursor = CreateCats({std::begin(kCats), std::end(kCats)});
  const std::vector<int64_t> groups = {7, 2, 4, 1, 5};
  EXPECT_EQ(Walk(cursor), groups);
  EXPECT_EQ(Walk(cursor, false), groups);
  ExpectNumbers(cursor, groups);
  // Beyond the count: the last group; at the ends: no number.
  cursor.SetRecNo(99);
  EXPECT_EQ(N(cursor), 5);
  EXPECT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
  EXPECT_EQ(cursor.GetRecNo(), -1);
  // Back from a group's first record lands on the first record of the group before.
  cursor.SetRecNo(4);
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
  EXPECT_EQ(N(cursor), 4);
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
  EXPECT_EQ(N(cursor), 2);

  // Switched off, every record shows again in index order.
  cursor.SetKeyNavigation("", 0);
  EXPECT_EQ(cursor.RecordCount(), 8);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{7, 8, 2, 6, 4, 1, 3, 5}));
}

TEST_F(KeyNavigationTest, GroupsFormOverTheRecordsThatPassTheConditions) {
  TVLMLocalCursor& cursor = CreateCats({std::begin(kCats), std::end(kCats)});
  TVLMIndexCondition mailKey{{"CAT"}, TVLMConditionOperator::Equal, {Text("mail")}};
  struct Case {
    const char* filter;
    std::function<bool(const char*, int64_t)> test;
    std::vector<TVLMIndexCondition> offers;
    std::vector<int64_t> groups;
  };
  const Case cases[] = {
      // Groups lose their first records: the next passing one stands for them.
      {"N > 2", [](const char*, int64_t n) { return n > 2; }, {}, {7, 6, 4, 3, 5}},
      // Served by the index: one group.
      {"CAT = 'mail'", [](const char* cat, int64_t) { return Is(cat, "mail"); }, {mailKey}, {1}},
      {"CAT = 'bank' OR N = 8",
       [](const char* cat, int64_t n) { return Is(cat, "bank") || n == 8; },
       {},
       {8, 2}},
      {"N > 100", [](const char*, int64_t n) { return n > 100; }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    cursor.SetFilter(std::make_unique<Where>(c.test, c.offers));
    EXPECT_EQ(Walk(cursor), c.groups);
    EXPECT_EQ(Walk(cursor, false), c.groups);
    ExpectNumbers(cursor, c.groups);
  }
  cursor.ClearFilter();
  // A key range narrows the groups as well.
  cursor.SetKeyValue("CAT", Text("bank"));
  cursor.SetRangeStart(1, false);
  cursor.SetKeyValue("CAT", Text("mail"));
  cursor.SetRangeEnd(1, false);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{2, 4, 1}));
  ExpectNumbers(cursor, {2, 4, 1});
}

TEST_F(KeyNavigationTest, EmptyTableAndAllKeysEqual) {
  TVLMLocalCursor& empty = CreateCats({});
  EXPECT_EQ(empty.RecordCount(), 0);
  empty.First();
  EXPECT_EQ(empty.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
  EXPECT_EQ(empty.GetRecNo(), -1);
  empty.CloseTable();

  TVLMLocalCursor& same = CreateCats({"x", "x", "x", "x"});
  EXPECT_EQ(Walk(same), std::vector<int64_t>{1});
  EXPECT_EQ(Walk(same, false), std::vector<int64_t>{1});
  ExpectNumbers(same, {1});
  same.SetRecNo(1);
  EXPECT_EQ(same.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
}

TEST_F(KeyNavigationTest, KeysThatCannotTellValuesApartLeaveThemApart) {
  // Keys keep the first 20 bytes of a text, and a case-insensitive index takes bank for Bank:
  // the full values still tell the groups apart.
  const char* longA = "abcdefghijklmnopqrstuvwxyz-1";
  const char* longB = "abcdefghijklmnopqrstuvwxyz-2";
  TVLMLocalCursor& cursor = CreateCats({longA, longB, longA, "bank", "Bank", "bank"}, true);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{1, 2, 4, 5}));
  EXPECT_EQ(Walk(cursor, false), (std::vector<int64_t>{1, 2, 4, 5}));
  ExpectNumbers(cursor, {1, 2, 4, 5});
}

TEST_F(KeyNavigationTest, SearchesFindOnlyGroupsFirstRecords) {
  TVLMLocalCursor& cursor = CreateCats({std::begin(kCats), std::end(kCats)});
  cursor.SetKeyValue("CAT", Text("bank"));
  ASSERT_TRUE(cursor.FindKey(TVLMFindKeyMode::Equal));
  EXPECT_EQ(N(cursor), 2);
  cursor.SetFilter(NAbove(2));
  ASSERT_TRUE(cursor.FindKey(TVLMFindKeyMode::Equal));
  EXPECT_EQ(N(cursor), 6);
  cursor.ClearFilter();
  // N = 6 belongs to bank, whose first record is N = 2: Locate does not find it.
  cursor.SetRecNo(3);
  auto nIs = [](int64_t k) { return Where([k](const char*, int64_t n) { return n == k; }); };
  Where six = nIs(6), five = nIs(5);
  EXPECT_FALSE(cursor.Locate(six));
  EXPECT_EQ(N(cursor), 4);  // the position stays
  EXPECT_TRUE(cursor.Locate(five));
  EXPECT_EQ(cursor.GetRecNo(), 5);
  EXPECT_FALSE(cursor.RecordVisible(TVLMRecordId{-1, 0}));
}

TEST_F(KeyNavigationTest, EditsAndDeletesKeepTheGroupsCurrent) {
  TVLMLocalCursor& cursor = CreateCats({std::begin(kCats), std::end(kCats)});
  // mail's first record (N = 1) joins bank, before bank's first record: it heads bank now and
  // mail is headed by N = 3.
  cursor.SetRecNo(4);
  ASSERT_EQ(N(cursor), 1);
  const TVLMRecordId first = cursor.CurrentRecordId();
  cursor.Edit();
  cursor.SetFieldValue("CAT", Text("bank"));
  ASSERT_EQ(cursor.Post(false), 0);
  EXPECT_EQ(cursor.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordOk);
  EXPECT_EQ(cursor.GetRecNo(), 2);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{7, 1, 4, 3, 5}));
  // A new record in a group it does not head stays out of sight.
  ASSERT_EQ(Insert(cursor, "shop", 9), 0);
  EXPECT_EQ(cursor.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordNotFound);
  ExpectNumbers(cursor, {7, 1, 4, 3, 5});

  // NULL's first record (N = 7) joins bank behind N = 1: it heads no group and is not shown.
  cursor.SetRecNo(1);
  const TVLMRecordId seven = cursor.CurrentRecordId();
  cursor.Edit();
  cursor.SetFieldValue("CAT", Text("bank"));
  ASSERT_EQ(cursor.Post(false), 0);
  EXPECT_EQ(cursor.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordNotFound);
  EXPECT_EQ(cursor.GetRecNo(), -1);
  EXPECT_FALSE(cursor.RecordVisible(seven));
  EXPECT_TRUE(cursor.RecordVisible(first));
  // From there, the next group is Bank and the prior one bank.
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(N(cursor), 4);
  ASSERT_TRUE(cursor.GotoRecordId(first));
  EXPECT_FALSE(cursor.GotoRecordId(seven));
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{8, 1, 4, 3, 5}));

  // Deleting a group's first record leaves the group to its next record; deleting a group's
  // only record removes the group.
  cursor.SetRecNo(2);
  ASSERT_EQ(cursor.Delete(), 0);
  EXPECT_EQ(Walk(cursor), (std::vector<int64_t>{8, 2, 4, 3, 5}));
  cursor.SetRecNo(3);
  ASSERT_EQ(N(cursor), 4);
  ASSERT_EQ(cursor.Delete(), 0);
  EXPECT_EQ(N(cursor), 3);  // the next group's first record
  ExpectNumbers(cursor, {8, 2, 3, 5});
  // The last group's first record: the group stays with N = 9, the cursor goes back a group.
  cursor.SetRecNo(4);
  ASSERT_EQ(cursor.Delete(), 0);
  EXPECT_EQ(N(cursor), 3);
  ExpectNumbers(cursor, {8, 2, 3, 9});
}

}  // namespace
}  // namespace vlm::test
