// Field definitions and field lists: sizes by type, the record layout with its null bitmap,
// lookups, copies, duplicate names and the seam for default expressions.
#include "engine/tables/field_def.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/file/exception.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;
using C = TVLMColumnType;
using S = TVLMStorageType;

// Each row pairs a column type and requested size with the expected storage type, in-memory bytes,
// stored bytes and kept size. A String of 50 takes 51 bytes. A WideString of 50 takes (50 + 1) * 2
// = 102. Memo, WideMemo and Graphic take 10 bytes in memory but 6 when stored. Guid is held as
// Char, so 38 becomes 39.
TEST(FieldDef, DataTypeDecidesStorageAndBothSizes) {
  struct Case {
    C column;
    int32_t size;
    S storage;
    int32_t memory;
    int32_t stored;
    int32_t keptSize;
  };
  const Case cases[] = {
      {C::String, 50, S::String, 51, 51, 50},
      {C::WideString, 50, S::WideString, 102, 102, 50},
      {C::Char, 0, S::Char, 1, 1, 0},
      {C::Memo, 0, S::Memo, 10, 6, 0},
      {C::WideMemo, 0, S::WideMemo, 10, 6, 0},
      {C::Graphic, 0, S::Blob, 10, 6, 0},
      {C::Date, 0, S::Date, 4, 4, 0},
      {C::Logical, 0, S::Logical, 2, 2, 0},
      {C::AutoInc, 0, S::Integer, 4, 4, 0},
      {C::SmallInt, 0, S::SmallInt, 2, 2, 0},
      {C::Extended, 0, S::Extended, 10, 10, 0},
      {C::VarBytes, 16, S::VarBytes, 17, 17, 16},
      // The size of a type whose bytes do not depend on it is not kept.
      {C::Integer, 12, S::Integer, 4, 4, 0},
      {C::Guid, 38, S::Char, 39, 39, 38},
  };
  for (const Case& c : cases) {
    TVLMFieldDef field("f", c.column, c.size);
    // Streaming the type name labels a failing row, since one loop checks every case.
    EXPECT_EQ(field.StorageType(), c.storage) << ColumnTypeName(c.column);
    EXPECT_EQ(field.ColumnType(), c.column);
    EXPECT_EQ(field.MemoryDataSize(), c.memory) << ColumnTypeName(c.column);
    EXPECT_EQ(field.DataSize(), c.stored) << ColumnTypeName(c.column);
    EXPECT_EQ(field.Size(), c.keptSize) << ColumnTypeName(c.column);
  }
}

// A rejected SetDataType must throw before touching the field, which the checks after the three
// failures confirm.
TEST(FieldDef, RefusesUnsupportedTypesAndSizes) {
  TVLMFieldDef field("f", C::Integer);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { field.SetDataType(C::Unknown, 0); }, &message), 30007);
  EXPECT_NE(message.find("Unsupported data type 'Unknown'"), std::string::npos);
  // Valid sizes run from 0 to kVLMMaxFieldSize inclusive, so both -1 and one past the maximum
  // fail, while the maximum itself is accepted below.
  EXPECT_EQ(NativeErrorOf([&] { field.SetDataType(C::String, -1); }), kVLMErrInvalidFieldSize);
  EXPECT_EQ(NativeErrorOf([&] { field.SetDataType(C::WideString, kVLMMaxFieldSize + 1); }),
            kVLMErrInvalidFieldSize);
  // A refused type leaves the field as it was.
  EXPECT_EQ(field.StorageType(), S::Integer);
  EXPECT_EQ(field.MemoryDataSize(), 4);
  field.SetDataType(C::WideString, kVLMMaxFieldSize);
  // The same (size + 1) * 2 rule that gave 102 for a WideString of 50 applies at the maximum size.
  EXPECT_EQ(field.MemoryDataSize(), (kVLMMaxFieldSize + 1) * 2);
}

TEST(FieldDef, DefaultsOfANewDefinition) {
  TVLMFieldDef field("n", C::Memo);
  EXPECT_EQ(field.ObjectID(), -1);
  EXPECT_TRUE(field.DefaultValue().IsNull());
  EXPECT_EQ(field.DefaultExpression(), nullptr);
  EXPECT_EQ(field.BlobBlockSize(), 102400);
  // Zero and negative block sizes are ignored, so the default of 102400 survives both calls.
  field.SetBlobBlockSize(0);
  EXPECT_EQ(field.BlobBlockSize(), 102400);
  field.SetBlobBlockSize(-5);
  EXPECT_EQ(field.BlobBlockSize(), 102400);
  EXPECT_EQ(field.AutoincIncrement(), 1);
  EXPECT_EQ(field.AutoincInitialValue(), 0);
  EXPECT_EQ(field.AutoincMinValue(), 0);
  EXPECT_EQ(field.AutoincMaxValue(), INT64_MAX);
  EXPECT_FALSE(field.AutoincCycled());
}

// The null bitmap uses one bit per field, rounded up to whole bytes: 1 and 8 fields need 1 byte, 9
// and 16 need 2, and 17 needs 3. The first field starts right after the bitmap in both layouts.
TEST(FieldDefs, NullBitmapAndFirstOffsetsFollowTheFieldCount) {
  for (int count : {1, 8, 9, 16, 17}) {
    TVLMFieldDefs fields;
    for (int i = 0; i < count; ++i) fields.AddNew("f" + std::to_string(i), C::Integer);
    int32_t bitmap = (count + 7) / 8;
    EXPECT_EQ(fields.NullBitmapSize(), bitmap) << count;
    EXPECT_EQ(fields[0].MemoryOffset(), bitmap) << count;
    EXPECT_EQ(fields[0].DataOffset(), bitmap) << count;
    // For 17 Integer fields the length is 3 + 17 * 4 = 71.
    EXPECT_EQ(fields.MemoryRecordLength(), bitmap + 4 * count);
  }
  // SmallInt lists check the byte boundary between 8 and 9 fields independently of the field
  // width.
  TVLMFieldDefs eight, nine;
  for (int i = 0; i < 8; ++i) eight.AddNew("f" + std::to_string(i), C::SmallInt);
  for (int i = 0; i < 9; ++i) nine.AddNew("f" + std::to_string(i), C::SmallInt);
  EXPECT_EQ(eight[0].MemoryOffset(), 1);
  EXPECT_EQ(nine[0].MemoryOffset(), 2);
}

// Traced layout: the bitmap takes 1 byte and "a" takes 5 + 1 = 6, so memo starts at 7. Memo
// occupies 10 bytes in memory but 6 stored, so LargeInt starts at 17 in memory but 13 stored. The
// totals are 17 + 8 = 25 and 13 + 8 = 21.
TEST(FieldDefs, LayoutPacksFieldsAndShrinksLargeValuesWhenStored) {
  TVLMFieldDefs fields;
  fields.AddNew("a", C::String, 5);  // 6
  fields.AddNew("memo", C::Memo);    // 10 / 6
  fields.AddNew("b", C::LargeInt);   // 8
  EXPECT_EQ(fields[1].MemoryOffset(), 7);
  EXPECT_EQ(fields[1].DataOffset(), 7);
  EXPECT_EQ(fields[2].MemoryOffset(), 17);
  EXPECT_EQ(fields[2].DataOffset(), 13);
  EXPECT_EQ(fields.MemoryRecordLength(), 25);
  EXPECT_EQ(fields.StoredRecordLength(), 21);

  // Deleting shifts memo to offset 1 and recomputes the length as 1 + 10 + 8 = 19.
  fields.Delete(0);
  EXPECT_EQ(fields[0].Name(), "memo");
  EXPECT_EQ(fields[0].MemoryOffset(), 1);
  EXPECT_EQ(fields.MemoryRecordLength(), 19);
  // After changing a field's type through the list, ComputeLayout is called so the length becomes
  // 1 + 4 + 8 = 13.
  fields[0].SetDataType(C::Integer, 0);
  fields.ComputeLayout();
  EXPECT_EQ(fields.MemoryRecordLength(), 13);
  // An empty list has no bitmap either, so its length is 0 rather than 1.
  fields.Clear();
  EXPECT_EQ(fields.MemoryRecordLength(), 0);
}

TEST(FieldDefs, ARecordBeyondTwoGigabytesIsRefused) {
  TVLMFieldDefs fields;
  fields.AddNew("a", C::String, kVLMMaxFieldSize);
  fields.AddNew("b", C::String, kVLMMaxFieldSize);
  // Two maximal strings already use 1 + 2 * (kVLMMaxFieldSize + 1) bytes, so even a 10-byte third
  // field overflows the record length.
  EXPECT_EQ(NativeErrorOf([&] { fields.AddNew("c", C::String, 10); }), kVLMErrRecordLayoutOverflow);
  // The refused field is not kept and the layout still describes the list.
  EXPECT_EQ(fields.Count(), 2);
  EXPECT_EQ(fields.MemoryRecordLength(), 1 + 2 * (kVLMMaxFieldSize + 1));
}

TEST(FieldDefs, LookupByNameIgnoresCaseAndByIdTakesTheFirst) {
  TVLMFieldDefs fields;
  // Both fields get ObjectID 4, so IndexOfID shows that the first match wins.
  fields.AddNew("itemName", C::String, 10).SetObjectID(4);
  fields.AddNew("Straße", C::Integer).SetObjectID(4);
  EXPECT_EQ(fields.IndexOfName("ITEMNAME"), 0);
  EXPECT_EQ(fields.IndexOfName("itemname"), 0);
  // Upper-casing only ASCII letters leaves "ß" unchanged, so this spelling matches.
  EXPECT_EQ(fields.IndexOfName("STRAßE"), 1);
  // Case folding is ASCII only: no locale decides a lookup.
  EXPECT_EQ(fields.IndexOfName("STRASSE"), -1);
  // Only whole names match, never prefixes.
  EXPECT_EQ(fields.IndexOfName("item"), -1);
  EXPECT_EQ(fields.IndexOfID(4), 0);
  EXPECT_EQ(fields.FindID(5), nullptr);
  EXPECT_EQ(fields.FindName("straße"), &fields[1]);
}

TEST(FieldDefs, AssignCopiesDeeplyAndRefusesDuplicateNames) {
  TVLMFieldDefs source;
  auto& f = source.AddNew("a", C::String, 3);
  TVLMVariant value(S::String);
  value.SetAsString("x");
  f.SetDefaultValue(value);
  source.AddNew("b", C::Integer);

  TVLMFieldDefs copy;
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  // The copy holds its own field objects, so renaming a source field below leaves the copy
  // untouched.
  EXPECT_NE(&copy[0], &source[0]);
  EXPECT_EQ(copy[0].DefaultValue().AsString(), "x");
  EXPECT_EQ(copy[1].MemoryOffset(), source[1].MemoryOffset());
  source[0].SetName("changed");
  EXPECT_EQ(copy[0].Name(), "a");

  // "B" equals "b" under case-insensitive comparison, so Assign throws 10424 and the copy keeps
  // its earlier two fields.
  source.AddNew("B", C::Integer);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { copy.Assign(source); }, &message), 10424);
  EXPECT_NE(message.find("Duplicate field name B"), std::string::npos);
  EXPECT_EQ(copy.Count(), 2);
}

// An expression that counts its evaluations.
class CountingExpression : public TVLMDefaultExpression {
 public:
  // Each instance starts counting at 0, so the first evaluation of a freshly built expression
  // returns 1.
  TVLMVariant Evaluate() override {
    TVLMVariant v(S::Integer);
    v.SetAsInteger(++count_);
    return v;
  }

 private:
  int count_ = 0;
};

// The factory is process-wide state, so SetUp installs a counting one and TearDown removes it,
// leaving no factory behind for other tests.
class DefaultExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VLMSetDefaultExpressionFactory(
        [this](std::string_view text) -> std::unique_ptr<TVLMDefaultExpression> {
          ++calls_;
          // Returning null tells the field to keep the text as a constant default.
          if (text != "NEXTNUMBER") return nullptr;
          return std::make_unique<CountingExpression>();
        });
  }
  void TearDown() override { VLMSetDefaultExpressionFactory(nullptr); }

  static TVLMVariant Text(const char* text) {
    TVLMVariant v(S::String);
    v.SetAsString(text);
    return v;
  }

  int calls_ = 0;
};

TEST_F(DefaultExpressionTest, TextDefaultsAreOfferedToTheRegisteredFactory) {
  TVLMFieldDef field("n", C::Integer);
  field.SetDefaultValue(Text("NEXTNUMBER"));
  ASSERT_NE(field.DefaultExpression(), nullptr);
  EXPECT_EQ(field.DefaultExpression()->Evaluate().AsInteger(), 1);

  // A constant text and a value of another type stay constants.
  field.SetDefaultValue(Text("42"));
  EXPECT_EQ(field.DefaultExpression(), nullptr);
  // A non-text default must not reach the factory, which calls_ staying unchanged confirms.
  int before = calls_;
  TVLMVariant number(S::Integer);
  number.SetAsInteger(7);
  field.SetDefaultValue(number);
  EXPECT_EQ(field.DefaultExpression(), nullptr);
  EXPECT_EQ(calls_, before);

  // A copy rebuilds its own expression.
  field.SetDefaultValue(Text("NEXTNUMBER"));
  // Copying asks the factory again, so the copy's expression is a separate object.
  TVLMFieldDef copy(field);
  ASSERT_NE(copy.DefaultExpression(), nullptr);
  EXPECT_NE(copy.DefaultExpression(), field.DefaultExpression());
}

TEST_F(DefaultExpressionTest, WithoutAFactoryEveryDefaultIsAConstant) {
  // Removing the factory inside the test overrides SetUp; TearDown's reset is then harmless.
  VLMSetDefaultExpressionFactory(nullptr);
  TVLMFieldDef field("n", C::Integer);
  field.SetDefaultValue(Text("NEXTNUMBER"));
  EXPECT_EQ(field.DefaultExpression(), nullptr);
  EXPECT_EQ(field.DefaultValue().AsString(), "NEXTNUMBER");
}

}  // namespace
}  // namespace vlm
