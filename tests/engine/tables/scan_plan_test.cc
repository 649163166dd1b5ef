// Scan planning through a cursor: a planned walk gives exactly the records, order, counts and
// numbers of a full scan with the same predicate (randomized, several indexes, NULLs, duplicates,
// non-ASCII text, case-insensitive columns); selective conditions read few records;
// contradictions read none; damaged index pages under a planned scan raise engine errors.
#include "engine/tables/scan_plan.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"
#include "support/engine_errors.h"
#include "support/variant_values.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

using Op = TVLMConditionOperator;

TVLMVariant Null() {
  return TVLMVariant();
}

// A conjunction of "field op value" tests, evaluated the way a comparison node does (Null never
// compares; an Equal with a Null value means IS NULL, Greater than Null means IS NOT NULL). It
// offers its comparisons as index conditions unless told to keep them to itself, which makes
// the same predicate a full scan.
class ConjunctionPredicate final : public TVLMRecordPredicate {
 public:
  struct Test {
    std::string Field;
    Op Operator;
    TVLMVariant Value;
    bool CaseInsensitive = false;
  };
  ConjunctionPredicate(std::vector<Test> tests, bool offer, std::function<bool(int64_t)> extra = {})
      : tests_(std::move(tests)), offer_(offer), extra_(std::move(extra)) {}

  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* record) override {
    ++evaluations;
    const std::span<const uint8_t> memory(record, static_cast<size_t>(fields.MemoryRecordLength()));
    for (const Test& test : tests_) {
      const int32_t fieldNo = fields.IndexOfName(test.Field);
      TVLMVariant value;
      VLMGetFieldValue(fields, memory, fieldNo, value, kVLMErrGetFieldNo);
      if (test.Value.IsNull()) {
        const bool wantNull = test.Operator == Op::Equal;
        if (value.IsNull() != wantNull) return false;
        continue;
      }
      if (value.IsNull()) return false;
      const int c = value.Compare(test.Value, false, false, test.CaseInsensitive);
      bool ok = false;
      switch (test.Operator) {
        case Op::Equal:
          ok = c == kVLMCompareEqual;
          break;
        case Op::Less:
          ok = c == kVLMCompareLess;
          break;
        case Op::Greater:
          ok = c == kVLMCompareGreater;
          break;
        case Op::LessOrEqual:
          ok = c != kVLMCompareGreater;
          break;
        case Op::GreaterOrEqual:
          ok = c != kVLMCompareLess;
          break;
      }
      if (!ok) return false;
    }
    if (extra_) {
      TVLMVariant id;
      VLMGetFieldValue(fields, memory, 0, id, kVLMErrGetFieldNo);
      if (!extra_(id.AsLargeInt())) return false;
    }
    return true;
  }
  void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const override {
    if (!offer_) return;
    for (const Test& test : tests_)
      out.push_back({{test.Field}, test.Operator, {test.Value}, test.CaseInsensitive});
  }

  int64_t evaluations = 0;

 private:
  std::vector<Test> tests_;
  bool offer_;
  std::function<bool(int64_t)> extra_;
};

class ScanPlanTest : public TableEngineTest {
 protected:
  // ID autoinc (unique index), A integer, B integer, S string (case-sensitive index), T string
  // (case-insensitive index); indexes on A, on (A, B descending) and on B descending.
  TVLMLocalCursor& CreateTable() {
    TVLMFieldDefs fields;
    fields.AddNew("ID", TVLMColumnType::AutoInc);
    fields.AddNew("A", TVLMColumnType::Integer);
    fields.AddNew("B", TVLMColumnType::Integer);
    fields.AddNew("S", TVLMColumnType::String, 16);
    fields.AddNew("T", TVLMColumnType::String, 16);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_ID", {{"ID"}}, true);
    indexes.AddNew("BY_A", {{"A"}});
    indexes.AddNew("BY_A_B", {{"A"}, {"B", true}});
    indexes.AddNew("BY_B", {{"B", true}});
    indexes.AddNew("BY_S", {{"S"}});
    indexes.AddNew("BY_T", {{"T", false, true}});
    TVLMLocalCursor& cursor = NewCursor("items");
    cursor.CreateTable(fields, indexes, {});
    cursor.OpenTable();
    return cursor;
  }

  void Fill(TVLMLocalCursor& cursor, std::mt19937& random, int count) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    for (int i = 0; i < count; ++i) {
      cursor.InitRecord();
      if (pick(8) != 0) cursor.SetFieldValue("A", Int(pick(12)));
      if (pick(6) != 0) cursor.SetFieldValue("B", Int(pick(11) - 5));
      if (pick(7) != 0) cursor.SetFieldValue("S", Text(kTexts[pick(kTextCount)]));
      if (pick(7) != 0) cursor.SetFieldValue("T", Text(kTexts[pick(kTextCount)]));
      ASSERT_EQ(cursor.Post(true), kVLMStatusDone);
    }
    // Gaps in the pages: some records go again.
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      if (pick(5) == 0) ASSERT_EQ(cursor.Delete(), kVLMStatusDone);
  }

  ConjunctionPredicate::Test RandomTest(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const Op op = static_cast<Op>(1 + pick(5));
    switch (pick(6)) {
      case 0:
        return {"A", op, Int(pick(14) - 1)};
      case 1:
        return {"B", op, Int(pick(13) - 6)};
      case 2:
        return {"S", op, Text(kTexts[pick(kTextCount)])};
      case 3:
        // Case-insensitive on the case-insensitive column, or either way on the other.
        return {pick(2) ? "T" : "S", op, Text(kTexts[pick(kTextCount)]), pick(3) != 0};
      case 4:
        return {"ID", op, Int(pick(60))};
      default:
        return {pick(2) ? "A" : "B", pick(2) ? Op::Equal : Op::Greater, Null()};
    }
  }

  // Record ids in cursor order, forwards.
  static std::vector<TVLMRecordId> Walk(TVLMLocalCursor& cursor) {
    std::vector<TVLMRecordId> ids;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      ids.push_back(cursor.CurrentRecordId());
    return ids;
  }
  static std::vector<TVLMRecordId> WalkBack(TVLMLocalCursor& cursor) {
    std::vector<TVLMRecordId> ids;
    cursor.Last();
    while (cursor.GetRecord(TVLMGetRecordMode::Prior) == kVLMGetRecordOk)
      ids.insert(ids.begin(), cursor.CurrentRecordId());
    return ids;
  }

  static constexpr const char* kTexts[] = {
      "apple", "Apple", "APPLE",  "ápple", "banana", "Banana", "straße", "STRASSE",
      "zebra", "Zebra", "éclair", "Ωmega", "ωmega",  "a",      "",       "bananas"};
  static constexpr int kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
};

TEST_F(ScanPlanTest, PlannedScansAgreeWithFullScans) {
  std::mt19937 random(20261216);
  TVLMLocalCursor& planned = CreateTable();
  Fill(planned, random, 400);
  TVLMLocalCursor& full = NewCursor("items");
  full.OpenTable();
  const char* orders[] = {"", "BY_ID", "BY_A", "BY_A_B", "BY_B", "BY_S", "BY_T"};
  for (int round = 0; round < 300; ++round) {
    const std::string order = orders[random() % 7];
    std::vector<ConjunctionPredicate::Test> tests;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) tests.push_back(RandomTest(random));
    // An empty text is Null: a comparison with it can only be IS NULL or IS NOT NULL.
    for (auto& test : tests)
      if (test.Value.IsNull() && test.Operator != Op::Equal) test.Operator = Op::Greater;
    // Sometimes a part no index can answer.
    std::function<bool(int64_t)> extra;
    if (random() % 4 == 0) extra = [](int64_t id) { return id % 2 == 0; };
    planned.SetIndexName(order);
    full.SetIndexName(order);
    planned.SetFilter(std::make_unique<ConjunctionPredicate>(tests, true, extra));
    full.SetFilter(std::make_unique<ConjunctionPredicate>(tests, false, extra));
    std::string described = "round " + std::to_string(round) + " order " + order + ":";
    for (const auto& test : tests)
      described += " " + test.Field + " op" + std::to_string(static_cast<int>(test.Operator)) +
                   " " + (test.Value.IsNull() ? "NULL" : test.Value.AsString()) +
                   (test.CaseInsensitive ? " ci" : "");
    SCOPED_TRACE(described);

    const std::vector<TVLMRecordId> expected = Walk(full);
    ASSERT_EQ(Walk(planned), expected);
    ASSERT_EQ(WalkBack(planned), expected);
    ASSERT_EQ(planned.RecordCount(), static_cast<int64_t>(expected.size()));
    if (!expected.empty()) {
      const int64_t n = 1 + static_cast<int64_t>(random() % expected.size());
      planned.SetRecNo(n);
      ASSERT_EQ(planned.CurrentRecordId(), expected[static_cast<size_t>(n - 1)]);
      ASSERT_EQ(planned.GetRecNo(), n);
      planned.SetRecNo(static_cast<int64_t>(expected.size()) + 5);
      ASSERT_EQ(planned.CurrentRecordId(), expected.back());
    }

    // Locate with further conditions: the first match in cursor order, or no move.
    std::vector<ConjunctionPredicate::Test> more{RandomTest(random)};
    if (more[0].Value.IsNull()) more[0].Operator = Op::Equal;
    ConjunctionPredicate offered(more, true), hidden(more, false);
    planned.First();
    full.First();
    const bool found = full.Locate(hidden);
    ASSERT_EQ(planned.Locate(offered), found);
    if (found) ASSERT_EQ(planned.CurrentRecordId(), full.CurrentRecordId());
  }
}

TEST_F(ScanPlanTest, KeyRangesOnTheActiveIndexArePlanned) {
  std::mt19937 random(7);
  TVLMLocalCursor& planned = CreateTable();
  Fill(planned, random, 300);
  TVLMLocalCursor& full = NewCursor("items");
  full.OpenTable();
  planned.SetIndexName("BY_A_B");
  full.SetIndexName("BY_A_B");
  for (int round = 0; round < 60; ++round) {
    const int64_t low = static_cast<int64_t>(random() % 12), high = low + random() % 4;
    const bool lowExclusive = random() % 2, highExclusive = random() % 2;
    planned.SetKeyValue("A", Int(low));
    planned.SetRangeStart(1, lowExclusive);
    planned.SetKeyValue("A", Int(high));
    planned.SetRangeEnd(1, highExclusive);
    std::vector<ConjunctionPredicate::Test> tests{
        {"A", lowExclusive ? Op::Greater : Op::GreaterOrEqual, Int(low)},
        {"A", highExclusive ? Op::Less : Op::LessOrEqual, Int(high)}};
    const bool filtered = random() % 2;
    if (filtered) {
      planned.SetFilter(std::make_unique<ConjunctionPredicate>(
          std::vector<ConjunctionPredicate::Test>{{"B", Op::GreaterOrEqual, Int(0)}}, true));
      tests.push_back({"B", Op::GreaterOrEqual, Int(0)});
    } else {
      planned.ClearFilter();
    }
    full.SetFilter(std::make_unique<ConjunctionPredicate>(tests, false));
    const std::vector<TVLMRecordId> expected = Walk(full);
    ASSERT_EQ(Walk(planned), expected) << low << ".." << high;
    ASSERT_EQ(planned.RecordCount(), static_cast<int64_t>(expected.size()));
  }
}

TEST_F(ScanPlanTest, SelectiveConditionsReadFewRecordsAndContradictionsNone) {
  std::mt19937 random(3);
  TVLMLocalCursor& cursor = CreateTable();
  Fill(cursor, random, 500);
  struct Case {
    std::vector<ConjunctionPredicate::Test> Tests;
    int64_t MaxEvaluations;
  };
  // The unique index answers an equality at once; the case-insensitive index answers a
  // case-insensitive equality; two equalities that cannot both hold read nothing.
  cursor.SetIndexName("BY_S");
  const Case cases[] = {
      {{{"ID", Op::Equal, Int(17)}}, 1},
      {{{"ID", Op::GreaterOrEqual, Int(490)}}, 20},
      {{{"A", Op::Equal, Int(3)}, {"B", Op::Equal, Int(2)}}, 20},
      {{{"T", Op::Equal, Text("ZEBRA"), true}}, 120},
      {{{"A", Op::Equal, Int(3)}, {"A", Op::Equal, Int(4)}}, 0},
      {{{"ID", Op::Greater, Int(100)}, {"ID", Op::Less, Int(50)}}, 0},
  };
  for (const Case& c : cases) {
    auto predicate = std::make_unique<ConjunctionPredicate>(c.Tests, true);
    ConjunctionPredicate* seen = predicate.get();
    cursor.SetFilter(std::move(predicate));
    const int64_t count = cursor.RecordCount();
    EXPECT_LE(seen->evaluations, c.MaxEvaluations) << c.Tests[0].Field;
    TVLMLocalCursor& full = NewCursor("items");
    full.OpenTable();
    full.SetFilter(std::make_unique<ConjunctionPredicate>(c.Tests, false));
    EXPECT_EQ(count, full.RecordCount());
  }
  // A text condition that ignores case is never answered by the case-sensitive index: the
  // whole table is read and every spelling found.
  cursor.SetFilter(std::make_unique<ConjunctionPredicate>(
      std::vector<ConjunctionPredicate::Test>{{"S", Op::Equal, Text("apple"), true}}, true));
  TVLMLocalCursor& full = NewCursor("items");
  full.OpenTable();
  full.SetIndexName("BY_S");
  full.SetFilter(std::make_unique<ConjunctionPredicate>(
      std::vector<ConjunctionPredicate::Test>{{"S", Op::Equal, Text("apple"), true}}, false));
  EXPECT_EQ(Walk(cursor), Walk(full));
}

TEST_F(ScanPlanTest, PlannedListFollowsChangesOfTheTable) {
  std::mt19937 random(11);
  TVLMLocalCursor& cursor = CreateTable();
  Fill(cursor, random, 100);
  const std::vector<ConjunctionPredicate::Test> tests{{"A", Op::Equal, Int(5)}};
  cursor.SetIndexName("BY_ID");
  cursor.SetFilter(std::make_unique<ConjunctionPredicate>(tests, true));
  const int64_t before = cursor.RecordCount();
  cursor.InitRecord();
  cursor.SetFieldValue("A", Int(5));
  ASSERT_EQ(cursor.Post(true), kVLMStatusDone);
  EXPECT_EQ(cursor.RecordCount(), before + 1);
  EXPECT_EQ(cursor.GetRecNo(), before + 1);
  // Deleting the last passing record leaves the cursor on the new last one.
  cursor.Last();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
  ASSERT_EQ(cursor.Delete(), kVLMStatusDone);
  EXPECT_EQ(cursor.RecordCount(), before);
  EXPECT_EQ(cursor.GetRecNo(), before);
  // Another cursor's change is seen too.
  TVLMLocalCursor& other = NewCursor("items");
  other.OpenTable();
  other.InitRecord();
  other.SetFieldValue("A", Int(5));
  ASSERT_EQ(other.Post(true), kVLMStatusDone);
  EXPECT_EQ(cursor.RecordCount(), before + 1);
}

// Equality on a non-unique index: runs of equal keys of every length from one to past the
// point where the planner stops stepping along them, spread over many leaf pages, with keys
// between the runs and beyond both ends that have no entry. Whole index and key prefix alike.
TEST_F(ScanPlanTest, EqualityRangesFindEveryDuplicateAcrossLeafPages) {
  TVLMLocalCursor& cursor = CreateTable();
  std::vector<int64_t> runs;
  for (int64_t key = 0; key < 60; ++key) {
    runs.push_back(1 + key % 45);
    for (int64_t i = 0; i < runs.back(); ++i) {
      cursor.InitRecord();
      cursor.SetFieldValue("A", Int(key * 2));
      cursor.SetFieldValue("B", Int(i % 3));
      ASSERT_EQ(cursor.Post(true), kVLMStatusDone);
    }
  }
  TVLMLocalCursor& full = NewCursor("items");
  full.OpenTable();
  for (const char* order : {"", "BY_A", "BY_A_B"}) {
    cursor.SetIndexName(order);
    full.SetIndexName(order);
    for (int64_t key = -1; key <= 121; ++key) {
      SCOPED_TRACE(std::string(order) + " A = " + std::to_string(key));
      const std::vector<ConjunctionPredicate::Test> tests{{"A", Op::Equal, Int(key)}};
      auto predicate = std::make_unique<ConjunctionPredicate>(tests, true);
      ConjunctionPredicate* seen = predicate.get();
      cursor.SetFilter(std::move(predicate));
      full.SetFilter(std::make_unique<ConjunctionPredicate>(tests, false));
      const size_t run = static_cast<size_t>(key / 2);
      const int64_t expected = key >= 0 && key % 2 == 0 && run < runs.size() ? runs[run] : 0;
      ASSERT_EQ(cursor.RecordCount(), expected);
      // The range holds the run and nothing more.
      EXPECT_LE(seen->evaluations, expected);
      ASSERT_EQ(Walk(cursor), Walk(full));
    }
  }
}

// Keys that keep only the first bytes of a text: entries alike in their key bytes are told
// apart by their records, so an equality range neither stops early at a look-alike nor runs on
// into the look-alikes after it.
TEST_F(ScanPlanTest, EqualityRangesOnCutKeysDecideByTheRecords) {
  TVLMFieldDefs fields;
  fields.AddNew("S", TVLMColumnType::String, 16);
  TVLMIndexDefs indexes;
  TVLMIndexColumn column;
  column.FieldName = "S";
  column.MaxIndexedSize = 3;
  indexes.AddNew("BY_S", {column});
  TVLMLocalCursor& cursor = NewCursor("notes");
  cursor.CreateTable(fields, indexes, {});
  cursor.OpenTable();
  const char* texts[] = {"abc", "abcd", "abcde", "abd", "abcd", "abcz", "abcd", "ab", "abcz"};
  for (const char* text : texts) {
    cursor.InitRecord();
    cursor.SetFieldValue("S", Text(text));
    ASSERT_EQ(cursor.Post(true), kVLMStatusDone);
  }
  TVLMLocalCursor& full = NewCursor("notes");
  full.OpenTable();
  cursor.SetIndexName("BY_S");
  full.SetIndexName("BY_S");
  for (const char* wanted : {"abc", "abcd", "abcz", "abcy", "ab", "abd", "b"}) {
    SCOPED_TRACE(wanted);
    const std::vector<ConjunctionPredicate::Test> tests{{"S", Op::Equal, Text(wanted)}};
    cursor.SetFilter(std::make_unique<ConjunctionPredicate>(tests, true));
    full.SetFilter(std::make_unique<ConjunctionPredicate>(tests, false));
    const std::vector<TVLMRecordId> expected = Walk(full);
    ASSERT_EQ(Walk(cursor), expected);
    ASSERT_EQ(cursor.RecordCount(), static_cast<int64_t>(expected.size()));
  }
}

enum Damage { kEntryCount, kKeyLength, kRecordIdOutside, kRandomBytes };

class ScanPlanDamageTest : public ScanPlanTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(ScanPlanDamageTest, DamagedIndexPagesUnderAPlannedScanRaiseEngineErrors) {
  std::mt19937 random(5);
  const Damage damage = GetParam();
  {
    TVLMLocalCursor& cursor = CreateTable();
    Fill(cursor, random, 20);
    TVLMTableData* table = db_->FindOpenTable("items");
    ASSERT_NE(table, nullptr);
    const int32_t indexNo = table->Indexes().IndexOfName("BY_A");
    const int32_t root = table->Indexes()[indexNo].RootPageNo();
    {
      TVLMPageHold page(pm_.GetPage(kSession, root));
      uint8_t* data = page->Data();
      uint16_t keyLength;
      std::memcpy(&keyLength, data + 12, 2);
      switch (damage) {
        case kEntryCount:
          data[14] = data[15] = 0xFF;
          break;
        case kKeyLength:
          data[12] = static_cast<uint8_t>(keyLength + 3);
          break;
        case kRecordIdOutside: {
          uint16_t entries;
          std::memcpy(&entries, data + 14, 2);
          for (uint16_t i = 0; i < entries; ++i)
            TVLMRecordId{0x7FFFFFF0, 3}.Write(data + 18 + i * (keyLength + 6) + keyLength);
          break;
        }
        case kRandomBytes:
          for (uint32_t i = 0; i < page->DataSize(); ++i) data[i] = static_cast<uint8_t>(random());
          break;
      }
      page->SetDirty(true);
    }
    cursor.SetFilter(std::make_unique<ConjunctionPredicate>(
        std::vector<ConjunctionPredicate::Test>{{"A", Op::GreaterOrEqual, Int(0)}}, true));
    EXPECT_NE(NativeErrorOf([&] { cursor.RecordCount(); }), 0) << damage;
    EXPECT_NE(NativeErrorOf([&] {
                cursor.First();
                cursor.GetRecord(TVLMGetRecordMode::Next);
              }),
              0)
        << damage;
  }
  // The damage was never committed.
  db_->RollbackSession(kSession);
}

INSTANTIATE_TEST_SUITE_P(Pages, ScanPlanDamageTest,
                         ::testing::Values(kEntryCount, kKeyLength, kRecordIdOutside,
                                           kRandomBytes));

}  // namespace
}  // namespace vlm::test
