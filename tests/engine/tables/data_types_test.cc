// Data types: the type-name table, its first-row lookups, storage sizes, the code-range
// predicates and the three type errors.
#include "engine/tables/data_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/exception.h"

namespace vlm {
namespace {

// The 62 rows as (keyword, column code, storage code, dataset type), in table order.
struct ExpectedRow {
  // Keywords repeat (FLOAT, BLOB) because several dataset types share one keyword and codes.
  const char* name;
  int column;
  int storage;
  // This is the dataset field type, which is the key for FieldTypeToColumnType.
  TVLMFieldType field;
};

// Row order matters, because every lookup below takes the first matching row. For example,
// ftWideString first meets WIDECHAR (column 3), so it maps to WideChar rather than WideString.
const ExpectedRow kExpectedRows[] = {
    {"CHAR", 1, 1, ftFixedChar},
    {"FIXEDCHAR", 1, 1, ftFixedChar},
    {"STRING", 2, 3, ftString},
    {"VARCHAR", 2, 3, ftString},
    {"VARCHAR2", 2, 3, ftString},
    {"WIDECHAR", 3, 2, ftWideString},
    {"FIXEDWIDECHAR", 3, 2, ftWideString},
    {"WIDESTRING", 4, 4, ftWideString},
    {"WIDEVARCHAR", 4, 4, ftWideString},
    {"SMALLINT", 6, 6, ftSmallint},
    {"SIGNEDINT16", 6, 6, ftSmallint},
    {"SHORTINT", 5, 5, ftSmallint},
    {"SIGNEDINT8", 5, 5, ftSmallint},
    {"INTEGER", 7, 7, ftInteger},
    {"SIGNEDINT32", 7, 7, ftInteger},
    {"LARGEINT", 8, 8, ftLargeint},
    {"INT64", 8, 8, ftLargeint},
    {"SIGNEDINT64", 8, 8, ftLargeint},
    {"WORD", 10, 10, ftWord},
    {"UNSIGNEDINT16", 10, 10, ftWord},
    {"BYTE", 9, 9, ftWord},
    {"UNSIGNEDINT8", 9, 9, ftWord},
    {"CARDINAL", 11, 11, ftLargeint},
    {"UNSIGNEDINT32", 11, 11, ftLargeint},
    {"AUTOINC", 12, 7, ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, ftLargeint},
    {"AUTOINCBYTE", 17, 9, ftAutoInc},
    {"AUTOINCWORD", 18, 10, ftAutoInc},
    {"AUTOINCCARDINAL", 19, 11, ftAutoInc},
    {"FLOAT", 21, 13, ftFloat},
    {"FLOAT", 21, 13, ftBCD},
    {"SINGLE", 20, 12, ftFloat},
    {"DOUBLE", 21, 13, ftFloat},
    {"EXTENDED", 22, 14, ftFloat},
    {"LOGICAL", 23, 21, ftBoolean},
    {"BOOLEAN", 23, 21, ftBoolean},
    {"BOOL", 23, 21, ftBoolean},
    {"BIT", 23, 21, ftBoolean},
    {"CURRENCY", 24, 22, ftCurrency},
    {"MONEY", 24, 22, ftCurrency},
    {"DATE", 25, 15, ftDate},
    {"TIME", 26, 16, ftTime},
    {"DATETIME", 27, 17, ftDateTime},
    {"TIMESTAMP", 28, 17, ftTimeStamp},
    {"BYTES", 29, 23, ftBytes},
    {"VARBYTES", 30, 24, ftVarBytes},
    {"BLOB", 31, 18, ftBlob},
    {"BLOB", 31, 18, ftParadoxOle},
    {"BLOB", 31, 18, ftTypedBinary},
    {"BLOB", 31, 18, ftDBaseOle},
    {"BLOB", 31, 18, ftOraBlob},
    {"BLOB", 31, 18, ftOraClob},
    {"GRAPHIC", 32, 18, ftGraphic},
    {"MEMO", 33, 19, ftMemo},
    {"CLOB", 33, 19, ftMemo},
    {"FORMATTEDMEMO", 34, 19, ftFmtMemo},
    {"WIDEMEMO", 35, 20, ftBlob},
    {"WIDECLOB", 35, 20, ftMemo},
    {"GUID", 36, 1, ftGuid},
};

TEST(DataTypesTest, TypeNameTableHasItsRowsInOrder) {
  auto rows = SQLFieldTypes();
  // Both the live table and this copy must hold 62 rows, so an added or dropped row fails here
  // before any row-by-row mismatch.
  ASSERT_EQ(rows.size(), 62u);
  ASSERT_EQ(std::size(kExpectedRows), 62u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].Name, kExpectedRows[i].name);
    // The enum codes are compared as ints, so the numbers in kExpectedRows are the stored codes
    // themselves.
    EXPECT_EQ(static_cast<int>(rows[i].ColumnType), kExpectedRows[i].column);
    EXPECT_EQ(static_cast<int>(rows[i].StorageType), kExpectedRows[i].storage);
    EXPECT_EQ(rows[i].FieldType, kExpectedRows[i].field);
  }
}

// ftBCD reaches Float through the second FLOAT row, and the Paradox, dBase, typed and Oracle
// binary types all reach Blob through their BLOB rows.
TEST(DataTypesTest, DatasetTypeMapsToColumnTypeByFirstRow) {
  const std::pair<TVLMFieldType, TVLMColumnType> cases[] = {
      {ftFixedChar, TVLMColumnType::Char},      {ftString, TVLMColumnType::String},
      {ftWideString, TVLMColumnType::WideChar}, {ftSmallint, TVLMColumnType::SmallInt},
      {ftInteger, TVLMColumnType::Integer},     {ftLargeint, TVLMColumnType::LargeInt},
      {ftWord, TVLMColumnType::Word},           {ftAutoInc, TVLMColumnType::AutoInc},
      {ftFloat, TVLMColumnType::Float},         {ftBCD, TVLMColumnType::Float},
      {ftBoolean, TVLMColumnType::Logical},     {ftCurrency, TVLMColumnType::Currency},
      {ftDate, TVLMColumnType::Date},           {ftTime, TVLMColumnType::Time},
      {ftDateTime, TVLMColumnType::DateTime},   {ftTimeStamp, TVLMColumnType::TimeStamp},
      {ftBytes, TVLMColumnType::Bytes},         {ftVarBytes, TVLMColumnType::VarBytes},
      {ftBlob, TVLMColumnType::Blob},           {ftMemo, TVLMColumnType::Memo},
      {ftGraphic, TVLMColumnType::Graphic},     {ftFmtMemo, TVLMColumnType::FormattedMemo},
      {ftGuid, TVLMColumnType::Guid},           {ftParadoxOle, TVLMColumnType::Blob},
      {ftDBaseOle, TVLMColumnType::Blob},       {ftTypedBinary, TVLMColumnType::Blob},
      {ftOraBlob, TVLMColumnType::Blob},        {ftOraClob, TVLMColumnType::Blob},
  };
  for (auto [field, column] : cases) {
    SCOPED_TRACE(static_cast<int>(field));
    EXPECT_EQ(FieldTypeToColumnType(field), column);
  }
  // AUTOINC is stored as INTEGER.
  EXPECT_EQ(ColumnTypeToStorageType(FieldTypeToColumnType(ftAutoInc)), TVLMStorageType::Integer);
}

// None of these dataset types has a row, so each one raises 30289.
TEST(DataTypesTest, DatasetTypeWithoutRowRaises30289WithItsNumber) {
  for (TVLMFieldType field : {ftUnknown, ftCursor, ftADT, ftArray, ftReference, ftDataSet,
                              ftVariant, ftInterface, ftIDispatch, ftFMTBcd}) {
    try {
      FieldTypeToColumnType(field);
      ADD_FAILURE() << "no error for " << static_cast<int>(field);
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError(), 30289);
      // The message carries the enum's integer value; a type whose value is 5 gives "Unknown
      // DataType: '5'".
      EXPECT_EQ(e.Text(), "Unknown DataType: '" + std::to_string(static_cast<int>(field)) + "'");
    }
  }
}

TEST(DataTypesTest, ReverseLookupsTakeTheFirstRow) {
  // Storage code 7 first appears on the INTEGER row, ahead of AUTOINC. Char storage first appears
  // on CHAR, ahead of GUID. DateTime first appears on DATETIME, ahead of TIMESTAMP. A storage type
  // with no row maps to Unknown.
  EXPECT_EQ(StorageTypeToColumnType(TVLMStorageType::Integer), TVLMColumnType::Integer);
  EXPECT_EQ(StorageTypeToColumnType(TVLMStorageType::Char), TVLMColumnType::Char);
  EXPECT_EQ(StorageTypeToColumnType(TVLMStorageType::DateTime), TVLMColumnType::DateTime);
  EXPECT_EQ(StorageTypeToColumnType(TVLMStorageType::Blob), TVLMColumnType::Blob);
  EXPECT_EQ(StorageTypeToColumnType(TVLMStorageType::Memo), TVLMColumnType::Memo);
  EXPECT_EQ(StorageTypeToColumnType(TVLMStorageType::Unknown), TVLMColumnType::Unknown);

  // WIDEMEMO comes before WIDECLOB, so WideMemo gives ftBlob rather than ftMemo. Likewise the
  // first FLOAT row gives ftFloat, not ftBCD.
  EXPECT_EQ(ColumnTypeToFieldType(TVLMColumnType::WideMemo), ftBlob);
  EXPECT_EQ(ColumnTypeToFieldType(TVLMColumnType::Float), ftFloat);
  EXPECT_EQ(ColumnTypeToFieldType(TVLMColumnType::Cardinal), ftLargeint);
  EXPECT_EQ(ColumnTypeToFieldType(TVLMColumnType::Byte), ftWord);
  EXPECT_EQ(ColumnTypeToFieldType(TVLMColumnType::AutoIncLargeInt), ftLargeint);
  EXPECT_EQ(ColumnTypeToFieldType(TVLMColumnType::Unknown), ftUnknown);

  // Guid is stored as Char (storage 1) and TimeStamp as DateTime (storage 17), as their rows say.
  EXPECT_EQ(ColumnTypeToStorageType(TVLMColumnType::Guid), TVLMStorageType::Char);
  EXPECT_EQ(ColumnTypeToStorageType(TVLMColumnType::TimeStamp), TVLMStorageType::DateTime);
  EXPECT_EQ(ColumnTypeToStorageType(TVLMColumnType::Unknown), TVLMStorageType::Unknown);
}

TEST(DataTypesTest, CanonicalNames) {
  // The array is indexed by storage code from 0 to 24, and code 0 is named "Unknown".
  const char* storageNames[] = {"Unknown",  "CHAR",     "WIDECHAR", "STRING",   "WIDESTRING",
                                "SHORTINT", "SMALLINT", "INTEGER",  "LARGEINT", "BYTE",
                                "WORD",     "CARDINAL", "SINGLE",   "FLOAT",    "EXTENDED",
                                "DATE",     "TIME",     "DATETIME", "BLOB",     "MEMO",
                                "WIDEMEMO", "LOGICAL",  "CURRENCY", "BYTES",    "VARBYTES"};
  for (int code = 0; code <= 24; ++code)
    EXPECT_EQ(StorageTypeName(static_cast<TVLMStorageType>(code)), storageNames[code]) << code;
  // Code 25 is one past the last storage code, and it falls back to "Unknown".
  EXPECT_EQ(StorageTypeName(static_cast<TVLMStorageType>(25)), "Unknown");

  EXPECT_EQ(ColumnTypeName(TVLMColumnType::AutoInc), "AUTOINC");
  EXPECT_EQ(ColumnTypeName(TVLMColumnType::TimeStamp), "TIMESTAMP");
  EXPECT_EQ(ColumnTypeName(TVLMColumnType::FormattedMemo), "FORMATTEDMEMO");
  EXPECT_EQ(ColumnTypeName(TVLMColumnType::Unknown), "Unknown");
  // Column code 37 is one past GUID (36), the highest code in the table, so it is named "Unknown".
  EXPECT_EQ(ColumnTypeName(static_cast<TVLMColumnType>(37)), "Unknown");

  // Keyword lookup ignores case, as "varchar2" and "Bit" show, and a keyword with no row gives
  // Unknown.
  EXPECT_EQ(ColumnTypeByName("varchar2"), TVLMColumnType::String);
  EXPECT_EQ(ColumnTypeByName("Bit"), TVLMColumnType::Logical);
  EXPECT_EQ(ColumnTypeByName("WIDECLOB"), TVLMColumnType::WideMemo);
  EXPECT_EQ(ColumnTypeByName("NUMBER"), TVLMColumnType::Unknown);
}

TEST(DataTypesTest, StorageSizes) {
  // bytes for a declared size of 50
  const int expected[] = {-1, 51, 102, 51, 102, 1,  2,  4,  8, 1, 2,  4, 4,
                          8,  10, 4,   4,  8,   10, 10, 10, 2, 8, 51, 51};
  for (int code = 1; code <= 24; ++code)
    EXPECT_EQ(StorageTypeSize(static_cast<TVLMStorageType>(code), 50), expected[code]) << code;
}

TEST(DataTypesTest, SizeOfUnknownStorageTypeRaises30050) {
  // Codes 0, 25 and 200 cover below, just past and far past the valid range. The message always
  // names the type "Unknown", as StorageTypeName does for such codes.
  for (int code : {0, 25, 200}) {
    try {
      StorageTypeSize(static_cast<TVLMStorageType>(code), 10);
      ADD_FAILURE() << code;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError(), 30050);
      EXPECT_EQ(e.Text(), "Unknown DataType: 'Unknown'");
    }
  }
}

TEST(DataTypesTest, ColumnTypeWithoutStorageTypeRaises30007) {
  EXPECT_EQ(RequireStorageType(TVLMColumnType::AutoInc), TVLMStorageType::Integer);
  try {
    // Column code 40 has no row, so it has no storage type and raises 30007.
    RequireStorageType(static_cast<TVLMColumnType>(40));
    ADD_FAILURE();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 30007);
    EXPECT_EQ(e.Text(), "Unsupported data type 'Unknown'");
  }
}

TEST(DataTypesTest, PredicatesFollowCodeRanges) {
  // The in lambda is a plain membership test over the listed codes.
  auto in = [](int code, std::initializer_list<int> set) {
    for (int c : set)
      if (c == code) return true;
    return false;
  };
  // Sweeping codes 0 to 40 covers every defined code plus some beyond, so each predicate must also
  // be false outside its listed set.
  for (int code = 0; code <= 40; ++code) {
    SCOPED_TRACE(code);
    auto s = static_cast<TVLMStorageType>(code);
    auto c = static_cast<TVLMColumnType>(code);
    EXPECT_EQ(IsStringStorageType(s), in(code, {1, 2, 3, 4}));
    EXPECT_EQ(IsWideStorageType(s), in(code, {2, 4}));
    EXPECT_EQ(IsBlobStorageType(s), in(code, {18, 19, 20}));
    EXPECT_EQ(IsDateTimeStorageType(s), in(code, {15, 16, 17}));
    EXPECT_EQ(IsNumericStorageType(s), in(code, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}));
    // GUID (36) counts as a string column type, but it is neither wide nor sized.
    EXPECT_EQ(IsStringColumnType(c), in(code, {1, 2, 3, 4, 36}));
    EXPECT_EQ(IsWideColumnType(c), in(code, {3, 4}));
    EXPECT_EQ(IsBlobColumnType(c), in(code, {31, 32, 33, 34, 35}));
    EXPECT_EQ(IsByteColumnType(c), in(code, {29, 30}));
    EXPECT_EQ(IsAutoincColumnType(c), in(code, {12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(IsSizedColumnType(c), in(code, {1, 2, 3, 4, 29, 30}));
  }
}

}  // namespace
}  // namespace vlm
