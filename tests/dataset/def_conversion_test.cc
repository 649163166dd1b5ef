// Dataset definitions to engine definitions and back: the password list's fields and
// constraints, the settings that travel with a field, indexes and the constraints they imply.
#include "dataset/def_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/file/exception.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;
using C = TVLMColumnType;

// Builds the field list the conversion tests share, as name, type, size and required flag. The
// four required fields (itemCat, itemName, DateCreated, ItemId) are the ones expected to yield
// NotNull constraints. Types without a size pass 0.
TVLMAdvFieldDefs PasswdsFields() {
  TVLMAdvFieldDefs defs;
  defs.Add("itemCat", ftString, 30, true);
  defs.Add("itemName", ftString, 50, true);
  defs.Add("UserName", ftString, 50, false);
  defs.Add("passes", ftString, 100, false);
  defs.Add("URL", ftString, 200, false);
  defs.Add("itemNotes", ftMemo, 0, false);
  defs.Add("DateCreated", ftDate, 0, true);
  defs.Add("itemFlag", ftBoolean, 0, false);
  defs.Add("active", ftBoolean, 0, false);
  defs.Add("ItemId", ftAutoInc, 0, true);
  return defs;
}

// Each field becomes one engine column of the matching type. Each required field becomes one
// NotNull constraint, in field order.
TEST(DefConversion, PasswdsFieldsBecomeEngineFieldsAndNotNullConstraints) {
  TVLMFieldDefs fields;
  TVLMConstraintDefs constraints;
  VLMFieldDefsFromAdv(PasswdsFields(), fields, constraints);

  const C columns[] = {C::String, C::String, C::String,  C::String,  C::String,
                       C::Memo,   C::Date,   C::Logical, C::Logical, C::AutoInc};
  // String memory size is the declared size plus one (30 gives 31, 200 gives 201). The other types
  // get the fixed sizes the engine expects, whatever size was declared.
  const int32_t memorySizes[] = {31, 51, 51, 101, 201, 10, 4, 2, 2, 4};
  ASSERT_EQ(fields.Count(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(fields[i].ColumnType(), columns[i]) << i;
    EXPECT_EQ(fields[i].MemoryDataSize(), memorySizes[i]) << i;
    // No field here sets a block size, so every column is expected to get the same 102400.
    EXPECT_EQ(fields[i].BlobBlockSize(), 102400);
    EXPECT_TRUE(fields[i].DefaultValue().IsNull());
  }
  EXPECT_EQ(fields[5].DataSize(), 6);

  ASSERT_EQ(constraints.Count(), 4);
  const char* required[] = {"itemCat", "itemName", "DateCreated", "ItemId"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(constraints[i].ConstraintType(), TVLMConstraintType::NotNull);
    EXPECT_EQ(constraints[i].TargetName(), required[i]);
    // Constraints come out unnamed; the name only appears once NameUnnamed is given the table
    // name.
    EXPECT_TRUE(constraints[i].Name().empty());
  }
  constraints.NameUnnamed("passwds");
  // The generated name joins the constraint kind, the table name and the target field with '$'.
  EXPECT_EQ(constraints[1].Name(), "$C_NotNull$passwds$itemName");
}

// Converting back must reproduce name, type and size. ItemId is required and does get a NotNull
// constraint, yet it is shown as not required because its type is autoinc.
TEST(DefConversion, ShowingTheStructureMarksRequiredFieldsButNeverAutoinc) {
  TVLMFieldDefs fields;
  TVLMConstraintDefs constraints;
  VLMFieldDefsFromAdv(PasswdsFields(), fields, constraints);
  TVLMAdvFieldDefs shown = VLMAdvFieldDefsFromEngine(fields, constraints);
  TVLMAdvFieldDefs original = PasswdsFields();
  ASSERT_EQ(shown.Count(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(shown[i].Name, original[i].Name);
    EXPECT_EQ(shown[i].DataType, original[i].DataType) << shown[i].Name;
    EXPECT_EQ(shown[i].Size, original[i].Size) << shown[i].Name;
    EXPECT_EQ(shown[i].Required, original[i].Required && original[i].DataType != ftAutoInc)
        << shown[i].Name;
  }
  EXPECT_FALSE(shown[9].Required);

  // Sizes are shown for sized types only (never for GUID); WIDEMEMO shows as a BLOB.
  TVLMFieldDefs others;
  // GUID is given a size of 38 here, but the check below expects 0 when it is shown.
  others.AddNew("g", C::Guid, 38);
  others.AddNew("w", C::WideMemo);
  others.AddNew("b", C::VarBytes, 12);
  TVLMAdvFieldDefs view = VLMAdvFieldDefsFromEngine(others, TVLMConstraintDefs());
  EXPECT_EQ(view[0].DataType, ftGuid);
  EXPECT_EQ(view[0].Size, 0);
  EXPECT_EQ(view[1].DataType, ftBlob);
  EXPECT_EQ(view[2].Size, 12);
}

// Blob, autoinc and bound settings go out to the engine and come back. A minimum becomes a check
// constraint rather than a column property, while the default stays on the column.
TEST(DefConversion, SettingsBoundsAndDefaultsTravelBothWays) {
  TVLMAdvFieldDefs defs;
  auto& notes = defs.Add("notes", ftMemo);
  notes.BlobCompressionAlgorithm = 1;
  notes.BlobCompressionMode = 6;
  // -1 is not kept: the column gets 102400, the same block size the unset fields got in the first
  // test.
  notes.BlobBlockSize = -1;
  auto& counter = defs.Add("n", ftAutoInc);
  counter.AutoincIncrement = 3;
  counter.AutoincInitialValue = 10;
  counter.AutoincMaxValue = 99;
  counter.AutoincCycled = true;
  auto& amount = defs.Add("amount", ftInteger);
  // Clear sets the value's storage type and makes it Null; SetAsInteger then fills it in. MaxValue
  // is never set, so only the minimum is given.
  amount.MinValue.Clear(TVLMStorageType::Integer);
  amount.MinValue.SetAsInteger(1);
  amount.DefaultValue.Clear(TVLMStorageType::Integer);
  amount.DefaultValue.SetAsInteger(5);

  TVLMFieldDefs fields;
  TVLMConstraintDefs constraints;
  VLMFieldDefsFromAdv(defs, fields, constraints);
  EXPECT_EQ(fields[0].BlobCompressionAlgorithm(), 1);
  EXPECT_EQ(fields[0].BlobCompressionMode(), 6);
  EXPECT_EQ(fields[0].BlobBlockSize(), 102400);
  EXPECT_EQ(fields[1].AutoincIncrement(), 3);
  EXPECT_EQ(fields[1].AutoincInitialValue(), 10);
  EXPECT_EQ(fields[1].AutoincMaxValue(), 99);
  EXPECT_TRUE(fields[1].AutoincCycled());
  EXPECT_EQ(fields[2].DefaultValue().AsInteger(), 5);

  // Of the three fields, only "amount" has a bound and none is required, so the single constraint
  // is its check.
  ASSERT_EQ(constraints.Count(), 1);
  const auto& check = static_cast<const TVLMConstraintDefCheck&>(constraints[0]);
  EXPECT_EQ(check.TargetName(), "amount");
  EXPECT_EQ(check.MinValue().AsInteger(), 1);
  // The missing maximum is Null of the field's storage type, as it is stored.
  EXPECT_TRUE(check.MaxValue().IsNull());
  EXPECT_EQ(check.MaxValue().DataType(), TVLMStorageType::Integer);

  // Converting back folds the check constraint into MinValue and MaxValue of "amount" again.
  TVLMAdvFieldDefs back = VLMAdvFieldDefsFromEngine(fields, constraints);
  EXPECT_EQ(back[0].BlobCompressionMode, 6);
  EXPECT_EQ(back[1].AutoincInitialValue, 10);
  EXPECT_EQ(back[2].MinValue.AsInteger(), 1);
  EXPECT_TRUE(back[2].MaxValue.IsNull());
  EXPECT_EQ(back[2].DefaultValue.AsInteger(), 5);
}

// A NotNull constraint already present for "ITEMCAT" is matched to "itemCat" regardless of case.
// The count stays 4 instead of growing to 5.
TEST(DefConversion, OneNotNullConstraintPerRequiredField) {
  TVLMConstraintDefs constraints;
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "ITEMCAT"));
  TVLMFieldDefs fields;
  VLMFieldDefsFromAdv(PasswdsFields(), fields, constraints);
  EXPECT_EQ(constraints.Count(), 4);
}

// A failed conversion leaves both output lists as they were: the old field stays and no constraint
// appears. This holds even though field "a" is required and would have produced a NotNull before
// the failing field.
TEST(DefConversion, RefusedDefinitionsChangeNothing) {
  TVLMFieldDefs fields;
  fields.AddNew("old", C::Integer);
  TVLMConstraintDefs constraints;
  TVLMAdvFieldDefs defs;
  defs.Add("a", ftString, 5, true);
  defs.Add("b", ftCursor);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { VLMFieldDefsFromAdv(defs, fields, constraints); }, &message),
            30289);
  EXPECT_NE(message.find("Unknown DataType: '22'"), std::string::npos);

  TVLMAdvFieldDefs twice;
  twice.Add("a", ftString, 5, true);
  // "a" and "A" count as the same name, so the second definition is refused.
  twice.Add("A", ftInteger);
  EXPECT_EQ(NativeErrorOf([&] { VLMFieldDefsFromAdv(twice, fields, constraints); }), 10424);
  ASSERT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields[0].Name(), "old");
  EXPECT_EQ(constraints.Count(), 0);
}

// The entries are read by the assertions as name, columns, primary and unique. A primary index
// implies a PK constraint and a unique one implies a Unique constraint. ByCat, which is neither,
// implies none.
TEST(DefConversion, IndexesAndTheConstraintsTheyImply) {
  TVLMAdvIndexDefs defs;
  defs.Add({"PK", {{"itemID"}}, true, false});
  defs.Add({"ByName", {{"itemName", true, true, 10}}, false, true});
  defs.Add({"ByCat", {{"itemCat"}}, false, false});
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  VLMIndexDefsFromAdv(defs, indexes, constraints);
  ASSERT_EQ(indexes.Count(), 3);
  EXPECT_TRUE(indexes[0].Primary());
  EXPECT_EQ(indexes[1].Columns()[0].MaxIndexedSize, 10);
  ASSERT_EQ(constraints.Count(), 2);
  // Constraint names are built from the kind and the indexed column, while TargetName points at
  // the index itself.
  EXPECT_EQ(constraints[0].Name(), "C_PK$itemID");
  EXPECT_EQ(constraints[0].TargetName(), "PK");
  EXPECT_EQ(constraints[1].Name(), "C_Unique$itemName");

  // The temporary index is left out when indexes are shown, so the count stays 3.
  indexes.AddNew("TEMPORARY_INDEX_1", {{"URL"}}).SetTemporary(true);
  TVLMAdvIndexDefs shown = VLMAdvIndexDefsFromEngine(indexes);
  ASSERT_EQ(shown.Count(), 3);
  EXPECT_EQ(shown[1].Columns, defs[1].Columns);
  EXPECT_TRUE(shown[1].Unique);
  // IndexOf matches "ByCat" with a lowercase name.
  EXPECT_EQ(shown.IndexOf("bycat"), 2);
}

}  // namespace
}  // namespace vlm
