// The cursor's direct text and integer reads of the current record agree with reading the field
// as a value and converting it, for every kind of field and for NULL, and raise what that raises.
#include <gtest/gtest.h>

#include "engine/tables/local_cursor.h"
#include "support/engine_errors.h"
#include "support/variant_values.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

class CursorFieldAccessTest : public TableEngineTest {};

TEST_F(CursorFieldAccessTest, DirectReadsMatchTheValueReadsForEveryKindOfField) {
  TVLMFieldDefs fields;
  fields.AddNew("ID", TVLMColumnType::AutoInc);
  fields.AddNew("NAME", TVLMColumnType::String, 12);
  fields.AddNew("SMALL", TVLMColumnType::SmallInt);
  fields.AddNew("BIG", TVLMColumnType::LargeInt);
  fields.AddNew("REAL", TVLMColumnType::Float);
  fields.AddNew("DAY", TVLMColumnType::Date);
  fields.AddNew("FLAG", TVLMColumnType::Logical);
  fields.AddNew("WIDE", TVLMColumnType::WideString, 8);
  TVLMLocalCursor& cursor = NewCursor("kinds");
  cursor.CreateTable(fields, {}, {});
  cursor.OpenTable();

  TVLMVariant day;
  day.SetAsDate(739000);
  TVLMVariant real;
  real.SetAsFloat(-42.0);
  TVLMVariant flag;
  flag.SetAsLogical(true);
  // One record with every field set (the name at its full width), one with only the autoinc.
  cursor.InitRecord();
  cursor.SetFieldValue(1, Text("twelve chars"));
  cursor.SetFieldValue(2, Int(-7));
  cursor.SetFieldValue(3, Int(int64_t{1} << 40));
  cursor.SetFieldValue(4, real);
  cursor.SetFieldValue(5, day);
  cursor.SetFieldValue(6, flag);
  cursor.SetFieldValue(7, Text("wide"));
  ASSERT_EQ(cursor.Post(true), 0);
  cursor.InitRecord();
  ASSERT_EQ(cursor.Post(true), 0);

  cursor.First();
  int records = 0;
  while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
    ++records;
    for (int32_t f = 0; f < fields.Count(); ++f) {
      SCOPED_TRACE(records * 100 + f);
      EXPECT_EQ(cursor.GetFieldAsString(f), cursor.GetFieldValue(f).AsString());
      int64_t expected = 0;
      const int32_t error = NativeErrorOf([&] { expected = cursor.GetFieldValue(f).AsLargeInt(); });
      int64_t direct = 0;
      EXPECT_EQ(NativeErrorOf([&] { direct = cursor.GetFieldAsLargeInt(f); }), error);
      EXPECT_EQ(direct, expected);
    }
  }
  ASSERT_EQ(records, 2);
  // The values the loop compared are the ones posted, not two equal wrong answers.
  cursor.First();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(cursor.GetFieldAsString(1), "twelve chars");
  EXPECT_EQ(cursor.GetFieldAsLargeInt(0), 1);
  EXPECT_EQ(cursor.GetFieldAsLargeInt(2), -7);
  EXPECT_EQ(cursor.GetFieldAsLargeInt(3), int64_t{1} << 40);
  EXPECT_EQ(cursor.GetFieldAsLargeInt(4), -42);
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(cursor.GetFieldAsString(1), "");
  EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldAsLargeInt(2); }), 30016);
  // Field numbers out of range raise as GetFieldValue does.
  for (const int32_t bad : {-1, fields.Count()}) {
    const int32_t error = NativeErrorOf([&] { cursor.GetFieldValue(bad); });
    EXPECT_NE(error, 0);
    EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldAsString(bad); }), error);
    EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldAsLargeInt(bad); }), error);
  }
}

}  // namespace
}  // namespace vlm::test
