// vellum dump: a faithful listing of what a database file holds, table by table in table-list
// order, records in record-id order, read straight from the table storage (no indexes, no SQL);
// with --sql the same contents as a script of CREATE TABLE and INSERT statements.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/sql/text_utf.h"
#include "engine/sql/variant.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/record_layout.h"
#include "tools/vellum/commands.h"
#include "tools/vellum/sql_schema.h"

namespace vlm::cli {

std::string DumpJsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// Two lowercase digits per byte, high nibble first: {0xAB, 0x05} gives "0xab05". No bytes gives
// just "0x".
std::string HexBytes(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The shortest text that reads back as the same number.
template <typename Real>
std::string ShortestReal(Real value) {
  char buffer[64];
  // `to_chars` without a precision writes the shortest round-trip form, e.g. 0.1f gives "0.1"
  // rather than "0.100000001". An error result is printed as "NaN".
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

std::string DateText(int64_t dayNumber) {
  const TVLMCivilDate date = DecodeDayNumber(dayNumber);
  char buffer[40];
  // The year is padded to at least four digits, so year 5 prints as "0005-..."; a larger year
  // prints in full.
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(date.Year),
                date.Month, date.Day);
  return buffer;
}

std::string TimeText(int32_t ms) {
  // A value outside one day, such as -5, is printed as a raw number rather than decoded.
  if (ms < 0 || ms >= kVLMMsPerDay) return std::to_string(ms);
  const TVLMTimeOfDay time = DecodeTimeMs(ms);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", time.Hour, time.Minute, time.Second,
                time.Ms);
  return buffer;
}

std::string Utf16BytesToUtf8(const std::vector<uint8_t>& bytes) {
  // Reads the bytes as UTF-16 code units, low byte first: {0x41, 0x00} is u"A". A trailing odd
  // byte is dropped by the halving.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return Utf16ToUtf8(text);
}

// Prints one already-open table through one session. It holds only references, so the table and
// the stream must outlive it.
class TTableDumper {
 public:
  TTableDumper(TVLMDiskTableStorage& table, int32_t session, std::ostream& out)
      : table_(table), session_(session), out_(out) {}

  // Every line starts with "--", so the schema reads as comments between the table heading and the
  // rows.
  void Schema() {
    const TVLMFieldDefs& fields = table_.Fields();
    for (const auto& field : fields) {
      out_ << "--   field " << field->Name() << ": " << ColumnTypeName(field->ColumnType());
      if (IsSizedColumnType(field->ColumnType())) out_ << ", size " << field->Size();
      if (Required(*field)) out_ << ", required";
      out_ << "\n";
    }
    for (const auto& index : table_.Indexes()) {
      out_ << "--   index " << index->Name() << " (";
      for (size_t i = 0; i < index->Columns().size(); ++i) {
        const TVLMIndexColumn& column = index->Columns()[i];
        out_ << (i ? ", " : "") << column.FieldName << (column.Descending ? " DESC" : "")
             << (column.CaseInsensitive ? " NOCASE" : "");
      }
      // Primary and unique flags follow the column list on the same line.
      out_ << ")" << (index->Primary() ? " primary" : "") << (index->Unique() ? " unique" : "")
           << "\n";
    }
    for (const auto& constraint : table_.Constraints()) {
      out_ << "--   constraint " << constraint->Name() << ": ";
      switch (constraint->ConstraintType()) {
        case TVLMConstraintType::PrimaryKey:
          out_ << "primary key on index " << constraint->TargetName();
          break;
        case TVLMConstraintType::Unique:
          out_ << "unique on index " << constraint->TargetName();
          break;
        case TVLMConstraintType::NotNull:
          out_ << "not null " << constraint->TargetName();
          break;
        case TVLMConstraintType::Check: {
          // The constraint type says the object is a check constraint, which makes the cast valid.
          // Null bounds print as NULL.
          const auto& check = static_cast<const TVLMConstraintDefCheck&>(*constraint);
          out_ << "check " << constraint->TargetName() << " min "
               << (check.MinValue().IsNull() ? "NULL" : check.MinValue().AsString()) << " max "
               << (check.MaxValue().IsNull() ? "NULL" : check.MaxValue().AsString());
          break;
        }
      }
      out_ << "\n";
    }
  }

  // One INSERT per record; false when a value could not be written (it went in as NULL).
  bool SqlRows() {
    const TVLMFieldDefs& fields = table_.Fields();
    // The INSERT prefix with every column named is built once per table. Only the value list is
    // added per record.
    std::string head = "INSERT INTO " + SqlName(table_.TableName()) + " (";
    for (int32_t i = 0; i < fields.Count(); ++i)
      head += (i ? ", " : "") + SqlName(fields[i].Name());
    head += ") VALUES (";
    bool exact = true;
    // One buffer of the in-memory record length is reused for every record.
    std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
    table_.ForEachRecordId(session_, [&](const TVLMRecordId& recordId) {
      // A record id that no longer reads raises error 20145, which ends the whole dump.
      // `ReportFailure` then maps it to exit 2.
      if (!table_.ReadRecord(session_, recordId, record.data()))
        throw EVLMException(20145, "Record not found");
      std::string sql = head;
      for (int32_t i = 0; i < fields.Count(); ++i) {
        std::string literal;
        // The row is still written, with NULL in place of that value. Only the result reports the
        // loss.
        if (!SqlValue(record, i, literal)) exact = false;
        sql += (i ? ", " : "") + literal;
      }
      out_ << sql << ");\n";
      // Called after each record is written, before the buffer is reused for the next one.
      table_.Blobs().FreeRecord(record.data());
      return true;
    });
    return exact;
  }

  void Rows() {
    const TVLMFieldDefs& fields = table_.Fields();
    // Header line: the first name follows one space and the others follow " | ". Fields id and
    // name give "# id | name".
    out_ << "#";
    for (int32_t i = 0; i < fields.Count(); ++i) out_ << (i ? " | " : " ") << fields[i].Name();
    out_ << "\n";
    std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
    table_.ForEachRecordId(session_, [&](const TVLMRecordId& recordId) {
      if (!table_.ReadRecord(session_, recordId, record.data()))
        throw EVLMException(20145, "Record not found");
      // Each row starts with two spaces (this one plus the first field's separator), e.g. `  1 |
      // "x"`, so it lines up under the header's names.
      out_ << " ";
      for (int32_t i = 0; i < fields.Count(); ++i) out_ << (i ? " | " : " ") << Value(record, i);
      out_ << "\n";
      table_.Blobs().FreeRecord(record.data());
      return true;
    });
  }

 private:
  // A field counts as required when any NotNull constraint targets it, by object id or by name.
  bool Required(const TVLMFieldDef& field) const {
    for (const auto& constraint : table_.Constraints())
      if (constraint->ConstraintType() == TVLMConstraintType::NotNull &&
          (constraint->TargetID() == field.ObjectID() ||
           VLMSameObjectName(constraint->TargetName(), field.Name())))
        return true;
    return false;
  }

  // `sql` starts as NULL, so a null field is exact, and a value `SqlLiteral` cannot write stays
  // NULL with false returned. Blob values always succeed: Memo bytes become SQL text, WideMemo is
  // converted to UTF-8 first, and any other blob becomes a bytes literal.
  bool SqlValue(std::vector<uint8_t>& record, int32_t fieldNo, std::string& sql) {
    const TVLMFieldDefs& fields = table_.Fields();
    sql = "NULL";
    if (VLMIsFieldNull(record.data(), fieldNo)) return true;
    const TVLMStorageType type = fields[fieldNo].StorageType();
    if (IsBlobStorageType(type)) {
      const std::vector<uint8_t> bytes = table_.Blobs().ReadValue(session_, fieldNo, record.data());
      if (type == TVLMStorageType::Memo)
        sql = SqlText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      else if (type == TVLMStorageType::WideMemo)
        sql = SqlText(Utf16BytesToUtf8(bytes));
      else
        sql = SqlBytes(bytes.data(), bytes.size());
      return true;
    }
    TVLMVariant value;
    VLMGetFieldValue(fields, record, fieldNo, value, 10317);
    return SqlLiteral(value, sql);
  }

  // Same field handling as `SqlValue`, but in display form. Texts become JSON strings, blobs and
  // byte fields become hex, reals take their shortest form, and dates and times become readable
  // text.
  std::string Value(std::vector<uint8_t>& record, int32_t fieldNo) {
    const TVLMFieldDefs& fields = table_.Fields();
    const TVLMFieldDef& field = fields[fieldNo];
    if (VLMIsFieldNull(record.data(), fieldNo)) return "NULL";
    const TVLMStorageType type = field.StorageType();
    if (IsBlobStorageType(type)) {
      const std::vector<uint8_t> bytes = table_.Blobs().ReadValue(session_, fieldNo, record.data());
      if (type == TVLMStorageType::Memo)
        return DumpJsonString(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (type == TVLMStorageType::WideMemo) return DumpJsonString(Utf16BytesToUtf8(bytes));
      return HexBytes(bytes.data(), bytes.size());
    }
    TVLMVariant value;
    VLMGetFieldValue(fields, record, fieldNo, value, 10317);
    // A value can still decode as null even when the null flag is clear.
    if (value.IsNull()) return "NULL";
    switch (type) {
      case TVLMStorageType::Char:
      case TVLMStorageType::String:
        return DumpJsonString(value.AsString());
      case TVLMStorageType::WideChar:
      case TVLMStorageType::WideString:
        return DumpJsonString(Utf16ToUtf8(value.AsWideString()));
      case TVLMStorageType::Single:
        return ShortestReal(value.AsSingle());
      case TVLMStorageType::Float:
        return ShortestReal(value.AsFloat());
      case TVLMStorageType::Extended:
        return ShortestReal(value.AsExtended());
      case TVLMStorageType::Currency:
        return ShortestReal(value.AsCurrency());
      case TVLMStorageType::Date:
        return DateText(value.AsDate());
      case TVLMStorageType::Time:
        return TimeText(value.AsTime());
      case TVLMStorageType::DateTime: {
        const TVLMDayMs dayMs = value.AsDateTime();
        // A date-time prints as its date and time joined by one space.
        return DateText(dayMs.Day) + " " + TimeText(dayMs.Ms);
      }
      case TVLMStorageType::Logical:
        return value.AsLogical() ? "True" : "False";
      case TVLMStorageType::Bytes:
      case TVLMStorageType::VarBytes:
        return HexBytes(value.Data(), static_cast<size_t>(value.DataSize()));
      case TVLMStorageType::Cardinal:
        return std::to_string(value.AsCardinal());
      // Every storage type not listed above is printed through its large-integer value.
      default:
        return std::to_string(value.AsLargeInt());
    }
  }

  TVLMDiskTableStorage& table_;
  int32_t session_;
  std::ostream& out_;
};

}  // namespace

int RunDump(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  // Only the presence of these options counts; any value given with them is ignored.
  const bool schema = std::any_of(line.Options.begin(), line.Options.end(),
                                  [](const auto& option) { return option.first == "--schema"; });
  const bool sql = std::any_of(line.Options.begin(), line.Options.end(),
                               [](const auto& option) { return option.first == "--sql"; });
  // With no FILE, or with both flags at once, the command is refused with exit 2.
  if (line.Arguments.empty() || (schema && sql)) {
    err << "usage: vellum dump FILE [TABLE...] [--schema | --sql]\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  if (!RequireExistingFile(file, err)) return kExitUnusable;
  try {
    TVLMDatabase db;
    // Read-only: looking must not disturb anybody using the file.
    PrepareConnection(db, file, line, true);
    db.Open();
    if (!db.OpenWarning().empty()) err << "vellum: " << db.OpenWarning() << "\n";
    TVLMDatabaseSession& session = *db.SessionObject();
    TVLMDiskDatabaseData& data = session.Data();
    std::vector<std::string> names;
    db.GetTableNames(names);  // table-list order
    const std::vector<std::string> wanted(line.Arguments.begin() + 1, line.Arguments.end());
    // Every requested table is checked before any output, so a misspelt name gives exit 1 and
    // nothing on `out`.
    for (const auto& name : wanted) {
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& n) { return VLMSameObjectName(n, name); })) {
        err << "vellum: " << file << " has no table " << name << "\n";
        return kExitFailed;
      }
    }
    bool inexact = false;
    for (const auto& name : names) {
      // Output follows table-list order, not argument order. Naming a table twice still prints it
      // once, because the loop runs over the file's names.
      if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
            return VLMSameObjectName(w, name);
          }))
        continue;
      // A storage object is opened for each table in this session and closed before the next
      // table.
      TVLMDiskTableStorage table(data);
      table.Open(session.SessionId(), name);
      if (sql) {
        out << CreateTableSql(table);
        // One transaction per table: one commit instead of one per record, and a table whose
        // rows fail to load is left empty rather than half filled.
        const bool rows = table.Records().RecordCount() > 0;
        // An empty table gets no transaction lines, only its CREATE TABLE.
        if (rows) out << "START TRANSACTION;\n";
        TTableDumper dumper(table, session.SessionId(), out);
        const bool exact = dumper.SqlRows();
        if (rows) out << "COMMIT;\n";
        // The dump goes on with the remaining tables. The loss only turns the final status into 1.
        if (!exact) {
          err << "vellum: table " << name
              << " holds values that SQL cannot write (BYTES, VARBYTES, or a real that is not "
                 "finite); they were written as NULL\n";
          inexact = true;
        }
        table.Close();
        continue;
      }
      // Heading line, e.g. "-- table T: 3 records".
      out << "-- table " << name << ": " << table.Records().RecordCount() << " records\n";
      TTableDumper dumper(table, session.SessionId(), out);
      if (schema) dumper.Schema();
      dumper.Rows();
      table.Close();
    }
    db.Close();
    return inexact ? kExitFailed : kExitOk;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

}  // namespace vlm::cli
