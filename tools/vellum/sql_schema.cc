// SQL text of table definitions and values: what `.schema` shows and what `vellum dump --sql`
// writes, chosen so that running it on an empty file gives back the same tables and values.
#include "tools/vellum/sql_schema.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/file/database_session.h"
#include "engine/sql/reserved_words.h"
#include "engine/tables/date_time_number.h"
#include "engine/tables/field_def.h"

namespace vlm::cli {
namespace {

// Only ASCII letters and the underscore count: any byte of a UTF-8 name is not a word byte, so
// such names are bracketed by SqlName.
bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsWordByte(char c) {
  return IsWordStart(c) || (c >= '0' && c <= '9');
}

// to_chars gives the shortest text that reads back as the same value: 1.0 gives "1", which is
// written "1.0", while 1e+20 already has an "e" and stays as it is. NaN and infinities return
// false.
template <typename Real>
bool ShortestReal(Real value, std::string& out) {
  if (!std::isfinite(value)) return false;
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return false;
  out.assign(buffer, end);
  // Written as a real, so that a negative zero keeps its sign through the unary minus.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return true;
}

// Years the date literals can write (four digits); other days go as their day number.
bool WritableYear(int64_t dayNumber, TVLMCivilDate& date) {
  // The empty date is never written as a date literal; it falls back to its day number.
  if (dayNumber == kVLMEmptyDate) return false;
  date = DecodeDayNumber(dayNumber);
  return date.Year >= 1 && date.Year <= 9999;
}

std::string DateDigits(const TVLMCivilDate& date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(date.Year), date.Month,
                date.Day);
  return buffer;
}

std::string TimeDigits(int32_t ms) {
  const TVLMTimeOfDay time = DecodeTimeMs(ms);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.Hour, time.Minute, time.Second);
  return buffer;
}

// True for whole seconds within one day: 45296000 is 12:34:56, while 45296500 has milliseconds and
// is written as a number.
bool WholeSecondOfDay(int32_t ms) {
  return ms >= 0 && ms < kVLMMsPerDay && ms % 1000 == 0;
}

std::string IntegerLiteral(int64_t value) {
  // The lexer reads the digits before applying the sign, and 2^63 has no LARGEINT.
  if (value == INT64_MIN) return "(-9223372036854775807 - 1)";
  return std::to_string(value);
}

// A NOT NULL constraint counts for the field when it names the field by object id or by name.
bool Required(TVLMDiskTableStorage& table, const TVLMFieldDef& field) {
  for (const auto& constraint : table.Constraints())
    if (constraint->ConstraintType() == TVLMConstraintType::NotNull &&
        (constraint->TargetID() == field.ObjectID() ||
         VLMSameObjectName(constraint->TargetName(), field.Name())))
      return true;
  return false;
}

// Only the first CHECK constraint aimed at the field is used, for its minimum and maximum.
const TVLMConstraintDefCheck* RangeOf(TVLMDiskTableStorage& table, const TVLMFieldDef& field) {
  for (const auto& constraint : table.Constraints())
    if (constraint->ConstraintType() == TVLMConstraintType::Check &&
        (constraint->TargetID() == field.ObjectID() ||
         VLMSameObjectName(constraint->TargetName(), field.Name())))
      return static_cast<const TVLMConstraintDefCheck*>(constraint.get());
  return nullptr;
}

// Each name carries a trailing space, which TypeSql removes; types that are not autoinc give the
// empty string.
const char* AutoincBaseType(TVLMColumnType type) {
  switch (type) {
    case TVLMColumnType::AutoIncShortInt:
      return "SHORTINT ";
    case TVLMColumnType::AutoIncSmallInt:
      return "SMALLINT ";
    case TVLMColumnType::AutoIncInteger:
      return "INTEGER ";
    case TVLMColumnType::AutoIncLargeInt:
      return "LARGEINT ";
    case TVLMColumnType::AutoIncByte:
      return "BYTE ";
    case TVLMColumnType::AutoIncWord:
      return "WORD ";
    case TVLMColumnType::AutoIncCardinal:
      return "CARDINAL ";
    default:
      return "";
  }
}

// The type as declared; autoinc numbering other than a new field's goes in AUTOINC(...).
std::string TypeSql(const TVLMFieldDef& field) {
  const TVLMColumnType type = field.ColumnType();
  // A fresh field of the same name, type and size supplies the default autoinc settings, so only
  // the settings that differ are written: an AutoIncInteger with increment 5 gives
  // "AUTOINC(INTEGER INCREMENT 5)". When the base name is empty, the leading space of the options
  // is dropped. When no setting differs, the plain type name is written below.
  if (IsAutoincColumnType(type)) {
    const TVLMFieldDef fresh(field.Name(), type, field.Size());
    std::string options;
    if (field.AutoincIncrement() != fresh.AutoincIncrement())
      options += " INCREMENT " + IntegerLiteral(field.AutoincIncrement());
    if (field.AutoincInitialValue() != fresh.AutoincInitialValue())
      options += " INITIALVALUE " + IntegerLiteral(field.AutoincInitialValue());
    if (field.AutoincMinValue() != fresh.AutoincMinValue())
      options += " MINVALUE " + IntegerLiteral(field.AutoincMinValue());
    if (field.AutoincMaxValue() != fresh.AutoincMaxValue())
      options += " MAXVALUE " + IntegerLiteral(field.AutoincMaxValue());
    if (field.AutoincCycled() != fresh.AutoincCycled())
      options += field.AutoincCycled() ? " CYCLED" : " NOCYCLED";
    if (!options.empty()) {
      std::string base = AutoincBaseType(type);
      if (!base.empty()) base.pop_back();
      return "AUTOINC(" + base + (base.empty() ? options.substr(1) : options) + ")";
    }
  }
  std::string sql(ColumnTypeName(type));
  // Only sized types carry the size in parentheses.
  if (IsSizedColumnType(type)) sql += "(" + std::to_string(field.Size()) + ")";
  return sql;
}

// Builds the column text in the order name, type, NOT NULL, DEFAULT, MINVALUE, MAXVALUE, then the
// large-value settings; a default or bound that SqlLiteral cannot write is left out instead of
// written as NULL.
std::string ColumnSql(TVLMDiskTableStorage& table, const TVLMFieldDef& field) {
  std::string sql = SqlName(field.Name()) + " " + TypeSql(field);
  if (Required(table, field)) sql += " NOT NULL";
  std::string literal;
  if (!field.DefaultValue().IsNull() && SqlLiteral(field.DefaultValue(), literal))
    sql += " DEFAULT " + literal;
  if (const TVLMConstraintDefCheck* range = RangeOf(table, field)) {
    if (!range->MinValue().IsNull() && SqlLiteral(range->MinValue(), literal))
      sql += " MINVALUE " + literal;
    if (!range->MaxValue().IsNull() && SqlLiteral(range->MaxValue(), literal))
      sql += " MAXVALUE " + literal;
  }
  if (IsBlobStorageType(field.StorageType())) {
    const TVLMFieldDef fresh(field.Name(), field.ColumnType(), field.Size());
    // The block size is compared with kVLMDefaultBlobBlockSize, while the compression settings are
    // compared with a fresh field's.
    if (field.BlobBlockSize() != kVLMDefaultBlobBlockSize)
      sql += " BLOBBLOCKSIZE " + std::to_string(field.BlobBlockSize());
    static constexpr const char* kAlgorithms[] = {"NONE", "ZLIB", "BZIP", "PPM"};
    // An algorithm number with no name in kAlgorithms is left out.
    if (field.BlobCompressionAlgorithm() != fresh.BlobCompressionAlgorithm() &&
        field.BlobCompressionAlgorithm() < 4)
      sql +=
          std::string(" BLOBCOMPRESSIONALGORITHM ") + kAlgorithms[field.BlobCompressionAlgorithm()];
    if (field.BlobCompressionMode() != fresh.BlobCompressionMode())
      sql += " BLOBCOMPRESSIONMODE " + std::to_string(field.BlobCompressionMode());
  }
  return sql;
}

// For example, a unique index on Name, descending and case-insensitive, gives "UNIQUE INDEX ByName
// (Name DESC NOCASE)".
std::string IndexSql(const TVLMIndexDef& index) {
  std::string sql = index.Primary() ? "PRIMARY KEY " : index.Unique() ? "UNIQUE INDEX " : "INDEX ";
  sql += SqlName(index.Name()) + " (";
  for (size_t i = 0; i < index.Columns().size(); ++i) {
    const TVLMIndexColumn& column = index.Columns()[i];
    sql += (i ? ", " : "") + SqlName(column.FieldName);
    if (column.Descending) sql += " DESC";
    if (column.CaseInsensitive) sql += " NOCASE";
  }
  return sql + ")";
}

}  // namespace

// A name is bare only when it is a non-empty ASCII word that is not reserved: "Order Items" gives
// "[Order Items]", "a]b" gives "[a]]b]", and the empty name gives "[]".
std::string SqlName(std::string_view name) {
  bool plain = !name.empty() && IsWordStart(name[0]);
  for (char c : name) plain = plain && IsWordByte(c);
  if (plain && VLMFindReservedWord(name) == rwNone) return std::string(name);
  std::string out = "[";
  for (char c : name) {
    if (c == ']') out += ']';
    out += c;
  }
  return out + "]";
}

// For example, it's becomes 'it''s'.
std::string SqlText(std::string_view text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Every three bytes become four characters, and a short last group is padded with "=": two bytes
// give three characters and "=", one byte gives two characters and "==". The reserve is the exact
// length of the result, and zero bytes give MIMETOBIN('').
std::string SqlBytes(const void* data, size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string out = "MIMETOBIN('";
  out.reserve(out.size() + (size + 2) / 3 * 4 + 2);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) |
                           (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return out + "')";
}

bool SqlLiteral(const TVLMVariant& value, std::string& sql) {
  // Set first so that every failing path leaves NULL; a null value is a success whose literal is
  // NULL.
  sql = "NULL";
  if (value.IsNull()) return true;
  using S = TVLMStorageType;
  switch (value.DataType()) {
    case S::Char:
    case S::String:
    case S::WideChar:
    case S::WideString:
    case S::Memo:
    case S::WideMemo:
      sql = SqlText(value.AsString());
      return true;
    // Cardinal is read through AsCardinal, not through AsLargeInt like the other integer types.
    case S::Cardinal:
      sql = std::to_string(value.AsCardinal());
      return true;
    case S::ShortInt:
    case S::SmallInt:
    case S::Integer:
    case S::LargeInt:
    case S::Byte:
    case S::Word:
      sql = IntegerLiteral(value.AsLargeInt());
      return true;
    // A SINGLE goes through its exact double, so no second rounding can move it.
    case S::Single:
      return ShortestReal(static_cast<double>(value.AsSingle()), sql) || (sql = "NULL", false);
    case S::Float:
      return ShortestReal(value.AsFloat(), sql) || (sql = "NULL", false);
    case S::Extended:
      return ShortestReal(value.AsExtended(), sql) || (sql = "NULL", false);
    case S::Currency:
      return ShortestReal(value.AsCurrency(), sql) || (sql = "NULL", false);
    case S::Logical:
      sql = value.AsLogical() ? "TRUE" : "FALSE";
      return true;
    case S::Date: {
      TVLMCivilDate date;
      const int32_t day = value.AsDate();
      // A year outside 1..9999, or the empty date, is written as its day number instead.
      sql = WritableYear(day, date) ? "DATE '" + DateDigits(date) + "'" : IntegerLiteral(day);
      return true;
    }
    case S::Time: {
      // The time literal has no milliseconds; a number converts as the millisecond count.
      const int32_t ms = value.AsTime();
      sql = WholeSecondOfDay(ms) ? "TIME '" + TimeDigits(ms) + "'" : IntegerLiteral(ms);
      return true;
    }
    case S::DateTime: {
      // A TIMESTAMP literal needs both a whole second and a writable year; anything else is
      // written as a real below.
      const TVLMDayMs dayMs = value.AsDateTime();
      TVLMCivilDate date;
      if (WholeSecondOfDay(dayMs.Ms) && WritableYear(dayMs.Day, date)) {
        sql = "TIMESTAMP '" + DateDigits(date) + " " + TimeDigits(dayMs.Ms) + "'";
        return true;
      }
      // A real converts as the day number plus the fraction of the day, milliseconds cut
      // toward zero: aim at the middle of the millisecond so no rounding crosses it.
      const double number =
          static_cast<double>(dayMs.Day) + (static_cast<double>(dayMs.Ms) + 0.5) / kVLMMsPerDay;
      // With Ms 500, the fraction holds 500.5 milliseconds' worth of the day, so cutting toward
      // zero gives 500 even if the real's last digit moves.
      return ShortestReal(number, sql) || (sql = "NULL", false);
    }
    case S::Blob:
      // Large values are written as base64 through SqlBytes.
      sql = SqlBytes(value.Data(), static_cast<size_t>(value.DataSize()));
      return true;
    // No SQL value converts into these types, so no literal can fill them.
    default:
      sql = "NULL";
      return false;
  }
}

// Fields come first, then every index that is not temporary, one per line, with commas between
// them and none after the last.
std::string CreateTableSql(TVLMDiskTableStorage& table) {
  std::string sql = "CREATE TABLE " + SqlName(table.TableName()) + " (\n";
  std::vector<std::string> elements;
  for (const auto& field : table.Fields()) elements.push_back(ColumnSql(table, *field));
  for (const auto& index : table.Indexes())
    if (!index->Temporary()) elements.push_back(IndexSql(*index));
  for (size_t i = 0; i < elements.size(); ++i)
    sql += "  " + elements[i] + (i + 1 < elements.size() ? ",\n" : "\n");
  return sql + ");\n";
}

// An empty only selects every table; a name selects each table that VLMSameObjectName matches.
// Each table is opened on the database's session, turned into SQL and closed before its text is
// written.
bool WriteSchemaSql(TVLMDatabase& db, const std::string& only, std::ostream& out,
                    std::ostream& err) {
  std::vector<std::string> names;
  db.GetTableNames(names);
  bool found = only.empty();
  TVLMDatabaseSession& session = *db.SessionObject();
  for (const auto& name : names) {
    if (!only.empty() && !VLMSameObjectName(name, only)) continue;
    found = true;
    TVLMDiskTableStorage table(session.Data());
    table.Open(session.SessionId(), name);
    const std::string sql = CreateTableSql(table);
    table.Close();
    out << sql;
  }
  // found stays false only when a name was given and no table matched it.
  if (!found) err << "vellum: there is no table " << only << "\n";
  return found;
}

}  // namespace vlm::cli
