// Filter texts over a table of a real database file: index-served filters (case-sensitive,
// case-insensitive, UPPER/LOWER) give the records of a full scan in cursor order while reading
// few records; Locate by expression; index operations survive closing and reopening the table.
#include <gtest/gtest.h>

#include <random>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/expression.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"
#include "sql_database_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// Forwards to a parsed condition, counting the records it sees; `offer` decides whether its
// index conditions reach the cursor (without them the cursor reads the whole table).
class Counted final : public TVLMRecordPredicate {
 public:
  // seen points at a counter owned by the caller, and it must outlive this predicate.
  Counted(std::unique_ptr<TVLMRecordPredicate> inner, bool offer, int64_t* seen)
      : inner_(std::move(inner)), offer_(offer), seen_(seen) {}
  // Every record the cursor tests passes through here, so *seen_ counts the records read; the plan
  // test holds that count to MaxRead.
  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* record) override {
    ++*seen_;
    return inner_->Evaluate(fields, record);
  }
  // With offer_ false nothing is collected. The cursor then has no index condition and tests every
  // record, which makes it the full-scan reference.
  void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const override {
    if (offer_) inner_->CollectIndexConditions(out);
  }

 private:
  std::unique_ptr<TVLMRecordPredicate> inner_;
  bool offer_;
  int64_t* seen_;
};

class FilterPlanTest : public SqlDatabaseTest {
 protected:
  FilterPlanTest() : SqlDatabaseTest("db", "plan.vlm") {}
  // Default expressions are registered before the base fixture's SetUp runs.
  void SetUp() override {
    VLMRegisterDefaultExpressions();
    SqlDatabaseTest::SetUp();
  }
  // Every cursor in this fixture opens the table "passwds" of the file "plan.vlm".
  TVLMLocalCursor& NewCursor() { return SqlDatabaseTest::NewCursor("passwds"); }
  // itemName with a case-sensitive and a case-insensitive index, N with an index.
  TVLMLocalCursor& CreateItems(int count) {
    TVLMFieldDefs fields;
    fields.AddNew("itemName", TVLMColumnType::String, 24);
    fields.AddNew("N", TVLMColumnType::Integer);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_NAME", {{"itemName"}});
    indexes.AddNew("BY_NAME_CI", {{"itemName", false, true}});
    indexes.AddNew("BY_N", {{"N"}});
    TVLMLocalCursor& cursor = NewCursor();
    cursor.CreateTable(fields, indexes, {});
    cursor.OpenTable();
    // A fixed seed of 42 makes the table contents the same on every run. Each record makes two or
    // three random() calls, so the sequence also depends on how many records had N set.
    std::mt19937 random(42);
    const char* names[] = {"abc",    "ABC",   "Abc",   "abd",  "Bank", "bank", "MyBank",
                           "straße", "Ärger", "ärger", "zeta", "",     "ab",   "abcdef"};
    for (int i = 0; i < count; ++i) {
      cursor.InitRecord();
      TVLMVariant name, n;
      // One of 14 names is picked; every third record keeps it as is and the others get "x"
      // appended. The empty name thus gives both "" and "x".
      name.SetAsString(std::string(names[random() % 14]) + (i % 3 == 0 ? "" : "x"));
      cursor.SetFieldValue("itemName", name);
      // About one record in nine leaves N Null; the others get N in 0 to 19.
      if (random() % 9 != 0) {
        n.SetAsLargeInt(static_cast<int64_t>(random() % 20));
        cursor.SetFieldValue("N", n);
      }
      EXPECT_EQ(cursor.Post(true), 0);
    }
    return cursor;
  }
  // Calls First, then collects record ids with GetRecord(Next) until the result is no longer
  // kVLMGetRecordOk, giving the ids in cursor order.
  static std::vector<TVLMRecordId> Walk(TVLMLocalCursor& cursor) {
    std::vector<TVLMRecordId> ids;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      ids.push_back(cursor.CurrentRecordId());
    return ids;
  }
};

// Two cursors share one 600-record table. For each filter and order, the planned cursor offers its
// index conditions and the full cursor does not. Both must produce the same ids in the same order
// and the same RecordCount, and the planned cursor may read at most MaxRead records.
TEST_F(FilterPlanTest, IndexServedFiltersGiveTheRecordsOfAFullScan) {
  TVLMLocalCursor& planned = CreateItems(600);
  TVLMLocalCursor& full = NewCursor();
  full.OpenTable();
  struct Case {
    const char* Filter;
    bool CaseInsensitive;
    int64_t MaxRead;  // records the planned cursor may read (a full scan reads 600 per pass)
  };
  // 1200 allows two full passes, covering the OR and the case-insensitive LIKE, which the test
  // does not expect to be narrowed. "N = 3 AND N = 4" has MaxRead 0: the planned cursor must find
  // it empty without testing a record.
  const Case cases[] = {
      {"itemName = 'abc'", false, 60},
      {"itemName = 'abc'", true, 160},
      {"UPPER(itemName) = 'ABC'", false, 160},
      {"LOWER(itemName) = 'ärger'", false, 160},
      {"itemName >= 'b' AND itemName < 'c'", false, 200},
      {"N = 3 AND itemName = 'Bank'", false, 60},
      {"N IS NULL", false, 120},
      {"N > 17 OR N < 1", false, 1200},
      {"itemName = ''", false, 120},
      {"itemName LIKE 'ab%'", true, 1200},
      {"N = 3 AND N = 4", false, 0},
  };
  // Each case runs under three orders: an empty index name, BY_NAME and BY_N.
  for (const char* order : {"", "BY_NAME", "BY_N"}) {
    planned.SetIndexName(order);
    full.SetIndexName(order);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Filter) + " order " + order);
      const TVLMConditionOptions options{c.CaseInsensitive, false};
      // The counters start at zero for each case. The planned count sums the reads of both Walk
      // and RecordCount, which is why MaxRead allows for more than one pass.
      int64_t read = 0, fullRead = 0;
      planned.SetFilter(std::make_unique<Counted>(
          VLMParseCondition(planned.TableFields(), c.Filter, options), true, &read));
      full.SetFilter(std::make_unique<Counted>(
          VLMParseCondition(full.TableFields(), c.Filter, options), false, &fullRead));
      const std::vector<TVLMRecordId> expected = Walk(full);
      EXPECT_EQ(Walk(planned), expected);
      EXPECT_EQ(planned.RecordCount(), static_cast<int64_t>(expected.size()));
      EXPECT_LE(read, c.MaxRead);
    }
  }
  // A filter text that does not parse leaves the one in force.
  planned.SetIndexName("");
  // "N = 3" is put in force first, so the failed text below has a filter to leave alone.
  planned.SetFilterText("N = 3");
  const int64_t count = planned.RecordCount();
  // "N = = 3" must raise an error, and the count afterwards shows the previous filter is still in
  // force.
  EXPECT_NE(NativeErrorOf([&] { planned.SetFilterText("N = = 3"); }), 0);
  EXPECT_EQ(planned.RecordCount(), count);
}

// The cursor is ordered by BY_N. With options {true, true}, "BANK" finds a record whose itemName
// is exactly Bank or bank.
TEST_F(FilterPlanTest, LocateByExpressionFindsTheFirstMatchInCursorOrder) {
  TVLMLocalCursor& cursor = CreateItems(200);
  cursor.SetIndexName("BY_N");
  TVLMVariant bank;
  bank.SetAsString("BANK");
  ASSERT_TRUE(cursor.LocateByExpression("itemName", {true, true}, &bank));
  EXPECT_TRUE(cursor.GetFieldValue("itemName").AsString() == "Bank" ||
              cursor.GetFieldValue("itemName").AsString() == "bank");
  const TVLMRecordId first = cursor.CurrentRecordId();
  // With partial compare the value is a prefix: "bankx" matches too.
  ASSERT_TRUE(cursor.LocateByExpression("itemName", {true, false}, &bank));
  EXPECT_EQ(cursor.GetFieldValue("itemName").AsString().substr(0, 4) == "bank" ||
                cursor.GetFieldValue("itemName").AsString().substr(0, 4) == "Bank",
            true);
  // UPPER(itemName) with case-sensitive options against "BANK" must land on the same first record
  // as the case-insensitive lookup.
  ASSERT_TRUE(cursor.LocateByExpression("UPPER(itemName)", {false, true}, &bank));
  EXPECT_EQ(cursor.CurrentRecordId(), first);
  // With no value the text is the whole condition. N never exceeds 19, so the match has N equal to
  // 19.
  ASSERT_TRUE(cursor.LocateByExpression("N >= 19 AND itemName <> ''"));
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 19);
  // No match: the position stays.
  const TVLMRecordId at = cursor.CurrentRecordId();
  EXPECT_FALSE(cursor.LocateByExpression("N = 99"));
  EXPECT_EQ(cursor.CurrentRecordId(), at);
  // A field the table lacks raises native error 30115 rather than returning false.
  EXPECT_EQ(NativeErrorOf([&] { cursor.LocateByExpression("NOPE = 1"); }), 30115);
}

// Adds a descending index on N, drops BY_NAME, renames N to Count and closes the table. A fresh
// cursor must then see all three changes after reopening.
TEST_F(FilterPlanTest, IndexChangesAreStoredWithTheTable) {
  {
    TVLMLocalCursor& cursor = CreateItems(50);
    cursor.AddIndex(TVLMIndexDef("BY_N_DESC", {{"N", true}}));
    cursor.DeleteIndex("BY_NAME");
    cursor.RenameField("N", "Count");
    cursor.CloseTable();
  }
  // Drops the cursors of the first block, so the next cursor reopens the table from the file.
  cursors_.clear();
  TVLMLocalCursor& cursor = NewCursor();
  cursor.OpenTable();
  int64_t largest = -1;
  cursor.First();
  while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    if (!cursor.GetFieldValue("Count").IsNull())
      largest = std::max(largest, cursor.GetFieldValue("Count").AsLargeInt());
  // The stored index definitions must reflect both the rename and the deletion: Count is found,
  // the one-argument itemName lookup is not, and the three-argument itemName lookup is.
  EXPECT_TRUE(cursor.IndexExists("Count", "Count"));
  EXPECT_FALSE(cursor.IndexExists("itemName"));
  EXPECT_TRUE(cursor.IndexExists("itemName", "", "itemName"));
  cursor.SetIndexName("BY_N_DESC");
  cursor.First();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  // Under BY_N_DESC the first record must carry the largest non-Null Count found by the scan
  // above.
  EXPECT_EQ(cursor.GetFieldValue("Count").AsLargeInt(), largest);
  EXPECT_EQ(cursor.RecordCount(), 50);
}

}  // namespace
}  // namespace vlm::test
