// The engine's vocabulary of data types.
//
// A column carries two codes: the column type it was declared with (one of 36 SQL-level
// types) and the storage type that decides its bytes in a record and how its values compare
// and convert (one of 24). The type-name table maps the SQL keywords and the dataset layer's
// field types onto both; every lookup scans it from the top and takes the first matching row,
// so the row order is part of the behaviour (INTEGER storage maps back to INTEGER, not
// AUTOINC; WIDEMEMO shows as a BLOB field). The code-range predicates here are the ones the
// rest of the engine tests types with.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vlm {

// SQL-level column types; 0 means unknown.
enum class TVLMColumnType : uint8_t {
  Unknown = 0,
  Char = 1,
  String = 2,
  WideChar = 3,
  WideString = 4,
  ShortInt = 5,
  SmallInt = 6,
  Integer = 7,
  LargeInt = 8,
  Byte = 9,
  Word = 10,
  Cardinal = 11,
  AutoInc = 12,
  AutoIncShortInt = 13,
  AutoIncSmallInt = 14,
  AutoIncInteger = 15,
  AutoIncLargeInt = 16,
  AutoIncByte = 17,
  AutoIncWord = 18,
  AutoIncCardinal = 19,
  Single = 20,
  Float = 21,
  Extended = 22,
  Logical = 23,
  Currency = 24,
  Date = 25,
  Time = 26,
  DateTime = 27,
  TimeStamp = 28,
  Bytes = 29,
  VarBytes = 30,
  Blob = 31,
  Graphic = 32,
  Memo = 33,
  FormattedMemo = 34,
  WideMemo = 35,
  Guid = 36,
};
inline constexpr int kVLMColumnTypeCount = 36;

// Physical value kinds; 0 means unknown (or, for a value, not yet typed).
enum class TVLMStorageType : uint8_t {
  Unknown = 0,
  Char = 1,
  WideChar = 2,
  String = 3,
  WideString = 4,
  ShortInt = 5,
  SmallInt = 6,
  Integer = 7,
  LargeInt = 8,
  Byte = 9,
  Word = 10,
  Cardinal = 11,
  Single = 12,
  Float = 13,
  Extended = 14,
  Date = 15,
  Time = 16,
  DateTime = 17,
  Blob = 18,
  Memo = 19,
  WideMemo = 20,
  Logical = 21,
  Currency = 22,
  Bytes = 23,
  VarBytes = 24,
};
inline constexpr int kVLMStorageTypeCount = 24;

// Field types of the dataset layer. The numbering is fixed: error messages print it.
enum TVLMFieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftADT = 26,
  ftArray = 27,
  ftReference = 28,
  ftDataSet = 29,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftVariant = 32,
  ftInterface = 33,
  ftIDispatch = 34,
  ftGuid = 35,
  ftTimeStamp = 36,
  ftFMTBcd = 37,
};

// One row of the type-name table.
struct TSQLFieldType {
  std::string_view Name;
  TVLMColumnType ColumnType;
  TVLMStorageType StorageType;
  TVLMFieldType FieldType;
};

// The 62 rows in lookup order.
std::span<const TSQLFieldType> SQLFieldTypes();

// Lookups, each by the first matching row.
TVLMStorageType ColumnTypeToStorageType(TVLMColumnType columnType);   // Unknown when none
TVLMColumnType StorageTypeToColumnType(TVLMStorageType storageType);  // Unknown when none
// Raises "Unknown DataType: '%s'" (30289) with the field type's number when no row has it.
TVLMColumnType FieldTypeToColumnType(TVLMFieldType fieldType);
TVLMFieldType ColumnTypeToFieldType(TVLMColumnType columnType);  // ftUnknown when none
std::string_view ColumnTypeName(TVLMColumnType columnType);      // "Unknown" when none
std::string_view StorageTypeName(TVLMStorageType storageType);   // "Unknown" when none
// Column type by SQL keyword (ASCII case-insensitive); Unknown when no row has it.
TVLMColumnType ColumnTypeByName(std::string_view keyword);

// The storage type a field definition of this column type gets; a column type without one
// raises "Unsupported data type '%s'" (30007) with the column type's name.
TVLMStorageType RequireStorageType(TVLMColumnType columnType);

// Bytes a value of the storage type takes in a memory record, `size` being the column's
// declared Size. An unknown storage type raises "Unknown DataType: '%s'" (30050).
int32_t StorageTypeSize(TVLMStorageType storageType, int32_t size);

// Predicates by code range.
constexpr bool IsStringStorageType(TVLMStorageType t) {
  return static_cast<int>(t) >= 1 && static_cast<int>(t) <= 4;
}
constexpr bool IsWideStorageType(TVLMStorageType t) {
  return t == TVLMStorageType::WideChar || t == TVLMStorageType::WideString;
}
constexpr bool IsBlobStorageType(TVLMStorageType t) {
  return static_cast<int>(t) >= 18 && static_cast<int>(t) <= 20;
}
constexpr bool IsDateTimeStorageType(TVLMStorageType t) {
  return static_cast<int>(t) >= 15 && static_cast<int>(t) <= 17;
}
constexpr bool IsNumericStorageType(TVLMStorageType t) {
  return (static_cast<int>(t) >= 5 && static_cast<int>(t) <= 14) || t == TVLMStorageType::Currency;
}
constexpr bool IsStringColumnType(TVLMColumnType t) {
  return (static_cast<int>(t) >= 1 && static_cast<int>(t) <= 4) || t == TVLMColumnType::Guid;
}
constexpr bool IsWideColumnType(TVLMColumnType t) {
  return static_cast<int>(t) >= 3 && static_cast<int>(t) <= 4;
}
constexpr bool IsBlobColumnType(TVLMColumnType t) {
  return static_cast<int>(t) >= 31 && static_cast<int>(t) <= 35;
}
constexpr bool IsByteColumnType(TVLMColumnType t) {
  return static_cast<int>(t) >= 29 && static_cast<int>(t) <= 30;
}
constexpr bool IsAutoincColumnType(TVLMColumnType t) {
  return static_cast<int>(t) >= 12 && static_cast<int>(t) <= 19;
}
constexpr bool IsSizedColumnType(TVLMColumnType t) {
  return (static_cast<int>(t) >= 1 && static_cast<int>(t) <= 4) ||
         (static_cast<int>(t) >= 29 && static_cast<int>(t) <= 30);
}

}  // namespace vlm
