// Index upkeep when a record changes: an index whose columns the change leaves alone keeps its
// entry, every other index moves the record to its new place, and each index stays ordered and
// complete whatever kind of value changed (a cut text's tail, a text's case, NULL either way).
#include "engine/tables/table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/tables/local_cursor.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

struct Row {
  std::optional<int64_t> k;
  std::string t;
  int64_t n = 0;
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class TableDataTest : public TableEngineTest {
 protected:
  // K integer, T string(40), N integer. BY_K on K; BY_T on T keeping 4 bytes in its keys, so
  // texts that share their first 4 bytes are told apart by their full values; BY_TCI on T
  // ignoring case.
  TVLMLocalCursor& CreateTable() {
    TVLMFieldDefs fields;
    fields.AddNew("K", TVLMColumnType::Integer);
    fields.AddNew("T", TVLMColumnType::String, 40);
    fields.AddNew("N", TVLMColumnType::Integer);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_K", {{"K"}});
    TVLMIndexColumn cut{"T"};
    cut.MaxIndexedSize = 4;
    indexes.AddNew("BY_T", {cut});
    TVLMIndexColumn folded{"T"};
    folded.CaseInsensitive = true;
    indexes.AddNew("BY_TCI", {folded});
    TVLMLocalCursor& cursor = NewCursor("items");
    cursor.CreateTable(fields, indexes, {});
    cursor.OpenTable();
    return cursor;
  }
  static void Store(TVLMLocalCursor& cursor, const Row& row) {
    TVLMVariant k;
    if (row.k) k.SetAsLargeInt(*row.k);
    cursor.SetFieldValue("K", k);
    TVLMVariant t;
    t.SetAsString(row.t);
    cursor.SetFieldValue("T", t);
    TVLMVariant n;
    n.SetAsLargeInt(row.n);
    cursor.SetFieldValue("N", n);
  }
  // The records' N values in the order of `index`.
  static std::vector<int64_t> Order(TVLMLocalCursor& cursor, const std::string& index) {
    cursor.SetIndexName(index);
    std::vector<int64_t> out;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      out.push_back(cursor.GetFieldValue("N").AsLargeInt());
    cursor.SetIndexName("");
    return out;
  }
  // The N values of `rows` sorted by `less`.
  template <typename Less>
  static std::vector<int64_t> Expected(std::vector<Row> rows, Less less) {
    std::stable_sort(rows.begin(), rows.end(), less);
    std::vector<int64_t> out;
    for (const Row& row : rows) out.push_back(row.n);
    return out;
  }
  void ExpectIndexesWhole(int64_t records) {
    std::lock_guard<std::recursive_mutex> lock(db_->Lock());
    TVLMTableData* table = db_->FindOpenTable("items");
    ASSERT_NE(table, nullptr);
    for (int32_t i = 0; i < table->IndexCount(); ++i) {
      EXPECT_EQ(table->Index(i).CheckIntegrity(kSession).Entries, records) << i;
      EXPECT_EQ(table->Index(i).Count(kSession), records) << i;
    }
  }
};

TEST_F(TableDataTest, EveryIndexFollowsTheChangedColumnsOnly) {
  // Each row is known by its N; texts differ ignoring case, so that no index has ties, and
  // differ in their first letter wherever case could change their order.
  const std::vector<Row> start = {
      {30, "applesauce", 1},       {10, "applejack", 2}, {20, "banana", 3},
      {std::nullopt, "cherry", 4}, {40, "damson", 5},    {50, "elder", 6},
  };
  const struct {
    const char* what;
    int64_t n;  // the row changed
    Row now;
  } cases[] = {
      {"no key column", 3, {20, "banana", 33}},
      {"integer key moves past others", 2, {45, "applejack", 2}},
      {"cut text changes after its kept bytes and moves", 1, {30, "appleade", 1}},
      {"text changes case only", 6, {50, "elDER", 6}},
      {"key becomes NULL", 5, {std::nullopt, "damson", 5}},
      {"key comes back from NULL", 4, {5, "cherry", 4}},
      {"text moves to the front", 33, {20, "aardvark", 33}},
  };
  TVLMLocalCursor& cursor = CreateTable();
  for (const Row& row : start) {
    cursor.InitRecord();
    Store(cursor, row);
    ASSERT_EQ(cursor.Post(true), 0);
  }
  std::vector<Row> model = start;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto it = std::find_if(model.begin(), model.end(), [&](const Row& r) { return r.n == c.n; });
    ASSERT_NE(it, model.end());
    cursor.First();
    bool found = false;
    while (!found && cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      found = cursor.GetFieldValue("N").AsLargeInt() == c.n;
    ASSERT_TRUE(found);
    cursor.Edit();
    Store(cursor, c.now);
    ASSERT_EQ(cursor.Post(false), 0) << cursor.StatusText();
    *it = c.now;
    ExpectIndexesWhole(static_cast<int64_t>(model.size()));
    EXPECT_EQ(Order(cursor, "BY_K"), Expected(model, [](const Row& a, const Row& b) {
                // NULL first; no two keys are equal.
                return a.k.value_or(INT64_MIN) < b.k.value_or(INT64_MIN);
              }));
    EXPECT_EQ(Order(cursor, "BY_T"),
              Expected(model, [](const Row& a, const Row& b) { return a.t < b.t; }));
    EXPECT_EQ(Order(cursor, "BY_TCI"),
              Expected(model, [](const Row& a, const Row& b) { return Lower(a.t) < Lower(b.t); }));
  }
}

}  // namespace
}  // namespace vlm::test
