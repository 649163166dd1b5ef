// The type-name table and the lookups over it. The rows are kept in one array in their fixed
// order; each lookup is a linear scan that stops at the first match, which is what decides
// every type with several candidate rows.
#include "engine/tables/data_types.h"

#include <array>
#include <string>

#include "engine/file/exception.h"

namespace vlm {
namespace {

using C = TVLMColumnType;
using S = TVLMStorageType;

// Row order decides every lookup with several matches. StorageTypeToColumnType(Integer) meets
// INTEGER before AUTOINC. ColumnTypeName(Float) gives "FLOAT" rather than "DOUBLE".
// FieldTypeToColumnType(ftBCD) finds the second FLOAT row. ColumnTypeToFieldType(Blob) gives
// ftBlob from the first of the six BLOB rows, and WideMemo gives ftBlob. Guid is stored as Char,
// yet Char storage maps back to Char. The 62 rows here fill the array exactly.
constexpr std::array<TSQLFieldType, 62> kRows = {{
    {"CHAR", C::Char, S::Char, ftFixedChar},
    {"FIXEDCHAR", C::Char, S::Char, ftFixedChar},
    {"STRING", C::String, S::String, ftString},
    {"VARCHAR", C::String, S::String, ftString},
    {"VARCHAR2", C::String, S::String, ftString},
    {"WIDECHAR", C::WideChar, S::WideChar, ftWideString},
    {"FIXEDWIDECHAR", C::WideChar, S::WideChar, ftWideString},
    {"WIDESTRING", C::WideString, S::WideString, ftWideString},
    {"WIDEVARCHAR", C::WideString, S::WideString, ftWideString},
    {"SMALLINT", C::SmallInt, S::SmallInt, ftSmallint},
    {"SIGNEDINT16", C::SmallInt, S::SmallInt, ftSmallint},
    {"SHORTINT", C::ShortInt, S::ShortInt, ftSmallint},
    {"SIGNEDINT8", C::ShortInt, S::ShortInt, ftSmallint},
    {"INTEGER", C::Integer, S::Integer, ftInteger},
    {"SIGNEDINT32", C::Integer, S::Integer, ftInteger},
    {"LARGEINT", C::LargeInt, S::LargeInt, ftLargeint},
    {"INT64", C::LargeInt, S::LargeInt, ftLargeint},
    {"SIGNEDINT64", C::LargeInt, S::LargeInt, ftLargeint},
    {"WORD", C::Word, S::Word, ftWord},
    {"UNSIGNEDINT16", C::Word, S::Word, ftWord},
    {"BYTE", C::Byte, S::Byte, ftWord},
    {"UNSIGNEDINT8", C::Byte, S::Byte, ftWord},
    {"CARDINAL", C::Cardinal, S::Cardinal, ftLargeint},
    {"UNSIGNEDINT32", C::Cardinal, S::Cardinal, ftLargeint},
    {"AUTOINC", C::AutoInc, S::Integer, ftAutoInc},
    {"AUTOINCSHORTINT", C::AutoIncShortInt, S::ShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", C::AutoIncSmallInt, S::SmallInt, ftAutoInc},
    {"AUTOINCINTEGER", C::AutoIncInteger, S::Integer, ftAutoInc},
    {"AUTOINCLARGEINT", C::AutoIncLargeInt, S::LargeInt, ftLargeint},
    {"AUTOINCBYTE", C::AutoIncByte, S::Byte, ftAutoInc},
    {"AUTOINCWORD", C::AutoIncWord, S::Word, ftAutoInc},
    {"AUTOINCCARDINAL", C::AutoIncCardinal, S::Cardinal, ftAutoInc},
    {"FLOAT", C::Float, S::Float, ftFloat},
    {"FLOAT", C::Float, S::Float, ftBCD},
    {"SINGLE", C::Single, S::Single, ftFloat},
    {"DOUBLE", C::Float, S::Float, ftFloat},
    {"EXTENDED", C::Extended, S::Extended, ftFloat},
    {"LOGICAL", C::Logical, S::Logical, ftBoolean},
    {"BOOLEAN", C::Logical, S::Logical, ftBoolean},
    {"BOOL", C::Logical, S::Logical, ftBoolean},
    {"BIT", C::Logical, S::Logical, ftBoolean},
    {"CURRENCY", C::Currency, S::Currency, ftCurrency},
    {"MONEY", C::Currency, S::Currency, ftCurrency},
    {"DATE", C::Date, S::Date, ftDate},
    {"TIME", C::Time, S::Time, ftTime},
    {"DATETIME", C::DateTime, S::DateTime, ftDateTime},
    {"TIMESTAMP", C::TimeStamp, S::DateTime, ftTimeStamp},
    {"BYTES", C::Bytes, S::Bytes, ftBytes},
    {"VARBYTES", C::VarBytes, S::VarBytes, ftVarBytes},
    {"BLOB", C::Blob, S::Blob, ftBlob},
    {"BLOB", C::Blob, S::Blob, ftParadoxOle},
    {"BLOB", C::Blob, S::Blob, ftTypedBinary},
    {"BLOB", C::Blob, S::Blob, ftDBaseOle},
    {"BLOB", C::Blob, S::Blob, ftOraBlob},
    {"BLOB", C::Blob, S::Blob, ftOraClob},
    {"GRAPHIC", C::Graphic, S::Blob, ftGraphic},
    {"MEMO", C::Memo, S::Memo, ftMemo},
    {"CLOB", C::Memo, S::Memo, ftMemo},
    {"FORMATTEDMEMO", C::FormattedMemo, S::Memo, ftFmtMemo},
    {"WIDEMEMO", C::WideMemo, S::WideMemo, ftBlob},
    {"WIDECLOB", C::WideMemo, S::WideMemo, ftMemo},
    {"GUID", C::Guid, S::Char, ftGuid},
}};

// Returned by both name lookups when no row matches. No row has an Unknown type, so
// ColumnTypeName(Unknown) yields this text.
constexpr std::string_view kUnknownName = "Unknown";

// Scans kRows from the top and returns the first row the predicate accepts, or nullptr. The
// pointer refers to the static array, so callers may keep it.
template <typename Pred>
const TSQLFieldType* FirstRow(Pred pred) {
  for (const auto& row : kRows)
    if (pred(row)) return &row;
  return nullptr;
}

// Only a-z are folded to upper case, and every other byte must match exactly. Lengths are compared
// first, so "VarChar" matches "VARCHAR" but "VARCHAR " does not.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::span<const TSQLFieldType> SQLFieldTypes() {
  return kRows;
}

// AutoInc gives Integer and Graphic gives Blob, both taken from their own rows. TimeStamp gives
// DateTime.
TVLMStorageType ColumnTypeToStorageType(TVLMColumnType columnType) {
  const auto* row = FirstRow([&](const TSQLFieldType& r) { return r.ColumnType == columnType; });
  return row ? row->StorageType : TVLMStorageType::Unknown;
}

// Blob storage gives Blob (the BLOB row precedes GRAPHIC), and Memo storage gives Memo rather than
// FormattedMemo.
TVLMColumnType StorageTypeToColumnType(TVLMStorageType storageType) {
  const auto* row = FirstRow([&](const TSQLFieldType& r) { return r.StorageType == storageType; });
  return row ? row->ColumnType : TVLMColumnType::Unknown;
}

// A field type no row carries, such as ftCursor or ftFMTBcd, raises with its number (ftFMTBcd
// prints '37'). ftUnknown raises as well.
TVLMColumnType FieldTypeToColumnType(TVLMFieldType fieldType) {
  const auto* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
  if (row == nullptr || fieldType == ftUnknown)
    throw EVLMException(30289, "Unknown DataType: '%s'",
                        {std::to_string(static_cast<int>(fieldType))});
  return row->ColumnType;
}

// Several column types share a field type: LargeInt, Cardinal and AutoIncLargeInt all give
// ftLargeint, and Byte gives ftWord.
TVLMFieldType ColumnTypeToFieldType(TVLMColumnType columnType) {
  const auto* row = FirstRow([&](const TSQLFieldType& r) { return r.ColumnType == columnType; });
  return row ? row->FieldType : ftUnknown;
}

std::string_view ColumnTypeName(TVLMColumnType columnType) {
  const auto* row = FirstRow([&](const TSQLFieldType& r) { return r.ColumnType == columnType; });
  return row ? row->Name : kUnknownName;
}

// Gives the name of the first row with that storage, e.g. Integer gives "INTEGER" and Blob gives
// "BLOB".
std::string_view StorageTypeName(TVLMStorageType storageType) {
  const auto* row = FirstRow([&](const TSQLFieldType& r) { return r.StorageType == storageType; });
  return row ? row->Name : kUnknownName;
}

// The whole keyword must equal a row name, so "FLOAT" and "double" both give Float.
TVLMColumnType ColumnTypeByName(std::string_view keyword) {
  const auto* row =
      FirstRow([&](const TSQLFieldType& r) { return EqualsAsciiNoCase(r.Name, keyword); });
  return row ? row->ColumnType : TVLMColumnType::Unknown;
}

// Every column type 1..36 has a row, so only Unknown or a code outside the enum raises here,
// naming it "Unknown".
TVLMStorageType RequireStorageType(TVLMColumnType columnType) {
  TVLMStorageType storageType = ColumnTypeToStorageType(columnType);
  if (storageType == TVLMStorageType::Unknown)
    throw EVLMException(30007, "Unsupported data type '%s'", {ColumnTypeName(columnType)});
  return storageType;
}

// Fixed-size kinds ignore `size`. Byte-sized text and byte kinds take one byte more than `size`,
// e.g. String of size 20 takes 21.
int32_t StorageTypeSize(TVLMStorageType storageType, int32_t size) {
  switch (storageType) {
    case S::Char:
    case S::String:
    case S::Bytes:
    case S::VarBytes:
      return size + 1;
    case S::WideChar:
    case S::WideString:
      // Two bytes per character, counting the extra one, e.g. WideString of size 10 takes 22.
      return (size + 1) * 2;
    case S::ShortInt:
    case S::Byte:
      return 1;
    case S::SmallInt:
    case S::Word:
    case S::Logical:
      return 2;
    case S::Integer:
    case S::Cardinal:
    case S::Single:
    case S::Date:
    case S::Time:
      return 4;
    case S::LargeInt:
    case S::Float:
    case S::DateTime:
    case S::Currency:
      return 8;
    case S::Extended:
    case S::Blob:
    case S::Memo:
    case S::WideMemo:
      // The blob kinds take 10 bytes whatever `size` is.
      return 10;
    case S::Unknown:
      break;
  }
  // Reached only for Unknown or a code outside the enum; both print as "Unknown".
  throw EVLMException(30050, "Unknown DataType: '%s'", {StorageTypeName(storageType)});
}

}  // namespace vlm
