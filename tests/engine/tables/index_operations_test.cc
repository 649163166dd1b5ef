// Structure changes through a cursor: indexes added (built over existing records, unique ones
// refused over duplicates), dropped with their constraints, found or created as temporary
// indexes of one cursor; fields renamed with their index columns and constraints; fields copied
// between cursors; key navigation choosing an index by its leading fields.
#include <gtest/gtest.h>

#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"
#include "support/engine_errors.h"
#include "support/variant_values.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

class IndexOperationsTest : public TableEngineTest {
 protected:
  // NAME string(20) required, N integer, NOTE string(30); no index.
  TVLMLocalCursor& CreateItems() {
    TVLMFieldDefs fields;
    fields.AddNew("NAME", TVLMColumnType::String, 20);
    fields.AddNew("N", TVLMColumnType::Integer);
    fields.AddNew("NOTE", TVLMColumnType::String, 30);
    TVLMConstraintDefs constraints;
    constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "NAME"));
    TVLMLocalCursor& cursor = NewCursor("items");
    cursor.CreateTable(fields, {}, constraints);
    cursor.OpenTable();
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(Insert(cursor, "n" + std::to_string(i), (i * 7) % 13), 0);
    return cursor;
  }
  static int32_t Insert(TVLMLocalCursor& cursor, const std::string& name, int64_t n) {
    cursor.InitRecord();
    cursor.SetFieldValue("NAME", Text(name));
    cursor.SetFieldValue("N", Int(n));
    return cursor.Post(true);
  }
  static std::vector<int64_t> Column(TVLMLocalCursor& cursor, const std::string& field) {
    std::vector<int64_t> values;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      values.push_back(cursor.GetFieldValue(field).AsLargeInt());
    return values;
  }
  TVLMTableData& Data() { return *db_->FindOpenTable("items"); }
};

TEST_F(IndexOperationsTest, AddedIndexesCoverExistingRecordsForEveryCursor) {
  TVLMLocalCursor& cursor = CreateItems();
  TVLMLocalCursor& other = NewCursor("items");
  other.OpenTable();
  cursor.AddIndex(TVLMIndexDef("BY_N", {{"N"}}));
  // The other cursor sees the index at once, in key order over the records posted before.
  other.SetIndexName("BY_N");
  std::vector<int64_t> values = Column(other, "N");
  ASSERT_EQ(values.size(), 40u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  // And keeps it current.
  ASSERT_EQ(Insert(cursor, "late", -1), 0);
  EXPECT_EQ(Column(other, "N").front(), -1);

  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { cursor.AddIndex(TVLMIndexDef("by_n", {{"NAME"}})); }, &message),
            20022);
  EXPECT_NE(message.find("Cannot create index 'by_n'. Index already exists"), std::string::npos);
  EXPECT_EQ(NativeErrorOf([&] { cursor.AddIndex(TVLMIndexDef("BY_X", {{"MISSING"}})); }), 30343);
  EXPECT_EQ(Data().Indexes().Count(), 1);
}

TEST_F(IndexOperationsTest, UniqueIndexesRefuseDuplicatesAndEnforceThemOnceBuilt) {
  TVLMLocalCursor& cursor = CreateItems();
  // N repeats: a unique index on it cannot be built and leaves nothing behind.
  EXPECT_EQ(NativeErrorOf([&] { cursor.AddIndex(TVLMIndexDef("UN", {{"N"}}, true)); }), 30320);
  EXPECT_FALSE(cursor.IndexExists("N"));
  EXPECT_EQ(Data().Constraints().Count(), 1);
  EXPECT_EQ(Insert(cursor, "after", 99), 0);

  cursor.AddIndex(TVLMIndexDef("UNAME", {{"NAME"}}, true));
  EXPECT_EQ(Insert(cursor, "n5", 1), kVLMStatusConstraint);
  EXPECT_NE(cursor.StatusText().find("Duplicate found"), std::string::npos);
  // Dropping the index drops its rule.
  cursor.DeleteIndex("UNAME");
  EXPECT_EQ(Insert(cursor, "n5", 1), 0);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { cursor.DeleteIndex("UNAME"); }, &message), 20021);
  EXPECT_NE(message.find("Cannot delete index 'UNAME'. Index not found"), std::string::npos);
}

TEST_F(IndexOperationsTest, DroppingTheActiveIndexFallsBackToTableOrder) {
  TVLMLocalCursor& cursor = CreateItems();
  cursor.AddIndex(TVLMIndexDef("BY_N", {{"N"}}));
  cursor.AddIndex(TVLMIndexDef("BY_NAME", {{"NAME", true}}));
  TVLMLocalCursor& other = NewCursor("items");
  other.OpenTable();
  other.SetIndexName("BY_NAME");
  cursor.DeleteIndex("BY_N");
  // The other cursor's index moved down the list and is still the one it uses.
  EXPECT_EQ(other.IndexName(), "BY_NAME");
  other.First();
  ASSERT_EQ(other.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(other.GetFieldValue("NAME").AsString(), "n9");
  cursor.DeleteAllIndexes();
  EXPECT_EQ(Data().Indexes().Count(), 0);
  EXPECT_EQ(other.IndexName(), "");
  EXPECT_EQ(Column(other, "N").size(), 40u);
}

TEST_F(IndexOperationsTest, TemporaryIndexesBelongToTheCursorThatMadeThem) {
  TVLMLocalCursor& cursor = CreateItems();
  cursor.AddIndex(TVLMIndexDef("BY_N_NAME", {{"N", true}, {"NAME", false, true}}));
  EXPECT_TRUE(cursor.IndexExists("N;NAME", "N", "NAME"));
  EXPECT_FALSE(cursor.IndexExists("N;NAME", "", "NAME"));
  EXPECT_FALSE(cursor.IndexExists("N;NAME", "N"));
  EXPECT_FALSE(cursor.IndexExists("N"));
  EXPECT_EQ(cursor.FindOrCreateIndex("n; name", "n", "name"), "BY_N_NAME");

  TVLMLocalCursor& other = NewCursor("items");
  other.OpenTable();
  const std::string made = other.FindOrCreateIndex("NOTE;N", "", "", {4});
  EXPECT_EQ(made.rfind("TEMPORARY_INDEX_{", 0), 0u) << made;
  EXPECT_EQ(made.size(), std::string("TEMPORARY_INDEX_{").size() + 37);
  EXPECT_TRUE(other.IndexExists("NOTE;N"));
  EXPECT_EQ(other.FindOrCreateIndex("NOTE;N"), made);
  // Never adopted by another cursor.
  EXPECT_FALSE(cursor.IndexExists("NOTE;N"));
  other.SetIndexName(made);
  EXPECT_EQ(Column(other, "N").size(), 40u);
  other.CloseTable();
  EXPECT_EQ(Data().Indexes().Count(), 1);
  EXPECT_EQ(NativeErrorOf([&] { cursor.SetIndexName(made); }), 20021);
}

TEST_F(IndexOperationsTest, RenamedFieldsTakeTheirIndexColumnsAndConstraintsAlong) {
  TVLMLocalCursor& cursor = CreateItems();
  cursor.AddIndex(TVLMIndexDef("BY_NAME", {{"NAME"}}, true));
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameField("MISSING", "X"); }, &message), 30343);
  EXPECT_NE(message.find("Field 'MISSING' not found"), std::string::npos);
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameField("NAME", "note"); }, &message), 30344);
  EXPECT_NE(message.find("Cannot rename field 'NAME'. Field 'note' already exists"),
            std::string::npos);

  TVLMLocalCursor& other = NewCursor("items");
  other.OpenTable();
  cursor.RenameField("name", "TITLE");
  EXPECT_TRUE(cursor.IndexExists("TITLE"));
  EXPECT_EQ(other.GetFieldValue("TITLE").IsNull(), true);
  // The not-null rule follows the field; so does the unique one.
  other.InitRecord();
  other.SetFieldValue("N", Int(1));
  EXPECT_EQ(other.Post(true), kVLMStatusConstraint);
  other.InitRecord();
  other.SetFieldValue("TITLE", Text("n3"));
  EXPECT_EQ(other.Post(true), kVLMStatusConstraint);
  // A change of case only is a rename too.
  cursor.RenameField("TITLE", "Title");
  EXPECT_EQ(Data().Fields()[0].Name(), "Title");
}

TEST_F(IndexOperationsTest, CopiedFieldsKeepTheirValues) {
  TVLMLocalCursor& source = CreateItems();
  TVLMLocalCursor& target = NewCursor("items");
  target.OpenTable();
  source.First();
  ASSERT_EQ(source.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  target.InitRecord();
  target.SetFieldValue("NOTE", Text("replaced"));
  target.SetFieldValue("N", Int(5));
  source.CopyField(0, target, 0);  // same slot: raw
  source.CopyField(1, target, 2);  // integer into text: converted
  source.CopyField(2, target, 1);  // NULL stays NULL
  EXPECT_EQ(target.GetFieldValue("NAME").AsString(), source.GetFieldValue("NAME").AsString());
  EXPECT_EQ(target.GetFieldValue("NOTE").AsString(),
            std::to_string(source.GetFieldValue("N").AsLargeInt()));
  EXPECT_TRUE(target.GetFieldValue("N").IsNull());
  EXPECT_EQ(NativeErrorOf([&] { source.CopyField(3, target, 0); }), kVLMErrGetFieldNo);
  EXPECT_EQ(NativeErrorOf([&] { source.CopyField(0, target, -1); }), kVLMErrSetFieldNo);
}

TEST_F(IndexOperationsTest, KeyNavigationChoosesTheIndexByLeadingFields) {
  TVLMLocalCursor& cursor = CreateItems();
  cursor.AddIndex(TVLMIndexDef("BY_N_NAME", {{"N"}, {"NAME"}}));
  cursor.AddIndex(TVLMIndexDef("BY_N", {{"N"}}));
  cursor.SetKeyNavigation("n", 1);
  EXPECT_EQ(cursor.IndexName(), "BY_N");
  cursor.SetKeyNavigation("N;NAME", 1);
  EXPECT_EQ(cursor.IndexName(), "BY_N_NAME");
  // One key field compared: the first record with N = 4, whatever its name.
  cursor.SetKeyValue("N", Int(4));
  cursor.SetKeyValue("NAME", Text("zzz"));
  ASSERT_TRUE(cursor.FindKey(TVLMFindKeyMode::Equal));
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 4);
  EXPECT_EQ(NativeErrorOf([&] { cursor.SetKeyNavigation("NAME", 1); }), 20021);
}

}  // namespace
}  // namespace vlm::test
