// The statement runner behind `vellum sql`: statements run one at a time through the SQL
// processor, results print as list or CSV, and the dot-commands of the prompt.
#include "tools/vellum/sql_shell.h"

#include <sstream>
#include <string_view>
#include <vector>

#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/text_utf.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "tools/vellum/sql_schema.h"

namespace vlm::cli {
namespace {

// The text that .help writes as it stands; keep it in step with the commands RunDotCommand
// accepts.
constexpr const char* kHelp =
    ".headers on|off        show or hide the header line of results\n"
    ".help                  show this text\n"
    ".mode list|csv         values separated by \"|\", or CSV (RFC 4180)\n"
    ".quit                  leave (also .exit, or end of input)\n"
    ".schema [TABLE]        the CREATE statements of every table, or of TABLE\n"
    ".tables                the names of the tables\n";

// Lowercase hex behind "0x", high half of each byte first: the bytes 0x0A, 0xF3 give "0x0af3", and
// an empty value gives just "0x".
std::string HexText(const void* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string out = "0x";
  out.reserve(2 + 2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The storage types that ShownValue prints in hex; the cursor path checks IsBlobStorageType
// separately and prints only Blob in hex.
bool IsBinary(TVLMStorageType type) {
  return type == TVLMStorageType::Blob || type == TVLMStorageType::Bytes ||
         type == TVLMStorageType::VarBytes;
}

// A value as the shell shows it: text as it is, binary values in hex, everything else in the
// engine's own text form. False for NULL.
bool ShownValue(const TVLMVariant& value, std::string& text) {
  // NULL leaves `text` untouched, so callers clear each field first and PrintRow then writes
  // nothing for it.
  if (value.IsNull()) return false;
  if (IsBinary(value.DataType())) {
    text = HexText(value.Data(), static_cast<size_t>(value.DataSize()));
    return true;
  }
  text = value.AsString();
  return true;
}

// Quotes only when a comma, quote, CR or LF appears, doubling each quote inside: a"b,c becomes
// "a""b,c".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Splits on any whitespace by stream extraction, so quotes do not group words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

// engine_ comes from the database's session data; every RunStatement builds its connection session
// from it.
TSqlShell::TSqlShell(TVLMDatabase& db, std::ostream& out, std::ostream& err)
    : db_(db), engine_(VLMTableEngineFor(db.SessionObject()->Data())), out_(out), err_(err) {}

TSqlShell::~TSqlShell() = default;

// The separator goes before every field but the first, and a NULL field writes nothing, so NULL
// shows as an empty field. CSV lines end in CRLF. `nulls` must be at least as long as `fields`.
void TSqlShell::PrintRow(const std::vector<std::string>& fields, const std::vector<bool>& nulls) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out_ << (mode_ == TOutputMode::Csv ? "," : "|");
    if (nulls[i]) continue;
    out_ << (mode_ == TOutputMode::Csv ? CsvField(fields[i]) : fields[i]);
  }
  out_ << (mode_ == TOutputMode::Csv ? "\r\n" : "\n");
}

// A new processor runs each statement, with its transactions taken from db_ each time. The result
// is a row set, a cursor, or neither, and neither prints the affected-row count.
bool TSqlShell::RunStatement(const TScriptStatement& statement) {
  try {
    TVLMSQLProcessor processor(VLMConnectionSession(db_, *engine_));
    processor.SetSQL(statement.Text);
    processor.SetTransactions(VLMConnectionTransactions(db_));
    TVLMSelectResult result = processor.Run();
    std::vector<std::string> fields;
    std::vector<bool> nulls;
    if (result.Rows) {
      const TVLMRowSet& rows = *result.Rows;
      // Only visible columns are printed; the header and the values use the same index list, so
      // they line up.
      std::vector<int32_t> shown;
      for (int32_t c = 0; c < rows.ColumnCount(); ++c)
        if (rows.Columns()[c].Visible) shown.push_back(c);
      if (headers_) {
        for (int32_t c : shown) fields.push_back(rows.Columns()[c].DisplayName);
        PrintRow(fields, std::vector<bool>(fields.size(), false));
      }
      for (int64_t r = 0; r < rows.RowCount(); ++r) {
        // Both vectors are reset for each row, so no value from the row before survives.
        fields.assign(shown.size(), std::string());
        nulls.assign(shown.size(), false);
        for (size_t i = 0; i < shown.size(); ++i)
          nulls[i] = !ShownValue(rows.Value(r, shown[i]), fields[i]);
        PrintRow(fields, nulls);
      }
    } else if (result.Cursor) {
      TVLMLocalCursor& cursor = *result.Cursor;
      // In the cursor form, DisplayNames gives the header and FieldNumbers maps each output column
      // to a cursor field number.
      if (headers_) PrintRow(result.DisplayNames, std::vector<bool>(result.DisplayNames.size()));
      const size_t count = result.FieldNumbers.size();
      cursor.First();
      // Rows print until GetRecord returns anything but kVLMGetRecordOk.
      while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
        fields.assign(count, std::string());
        nulls.assign(count, false);
        for (size_t i = 0; i < count; ++i) {
          const int32_t no = result.FieldNumbers[i];
          const TVLMStorageType type = cursor.TableFields()[no].StorageType();
          // Blob-stored fields are checked for NULL before a stream is opened on them; other
          // fields go through ShownValue.
          if (!IsBlobStorageType(type)) {
            nulls[i] = !ShownValue(cursor.GetFieldValue(no), fields[i]);
            continue;
          }
          if (cursor.IsNull(no)) {
            nulls[i] = true;
            continue;
          }
          TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Read, no);
          // The whole blob is read into a string sized by the stream, and the blob is closed
          // before the text is decoded.
          std::string bytes(static_cast<size_t>(stream.Size()), '\0');
          stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
          cursor.CloseBlob(no);
          // WideMemo is decoded to UTF-8, Blob becomes hex, and other blob-stored types print
          // their bytes as read.
          if (type == TVLMStorageType::WideMemo) {
            // Wide notes are UTF-16 code units, low byte first.
            fields[i] = Utf16ToUtf8(Utf16LeUnits(bytes));
          } else {
            fields[i] = type == TVLMStorageType::Blob ? HexText(bytes.data(), bytes.size()) : bytes;
          }
        }
        PrintRow(fields, nulls);
      }
    } else {
      const int64_t rows = processor.RowsAffected();
      // "1 row affected", otherwise "0 rows affected", "2 rows affected" and so on.
      out_ << rows << (rows == 1 ? " row" : " rows") << " affected\n";
    }
    out_.flush();
    return true;
  } catch (const EVLMException& e) {
    // Flushing out_ first keeps the results printed so far ahead of the error message.
    out_.flush();
    const std::string what = e.what();
    const std::string& text = e.Text();
    // what() may extend Text(). Only Text() goes through VLMPlaceInScript, so its trailing "at
    // line L, column C" can be found; whatever what() adds beyond Text() is appended unchanged.
    const std::string suffix =
        what.size() >= text.size() ? what.substr(text.size()) : std::string();
    err_ << VLMPlaceInScript(text, statement) << suffix << "\n";
  } catch (const std::exception& e) {
    out_.flush();
    err_ << e.what() << "\n";
  }
  err_.flush();
  // failed_ is never reset, so ExitStatus reports 1 even when later statements succeed.
  failed_ = true;
  return false;
}

bool TSqlShell::RunDotCommand(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  const std::string& command = words.at(0);
  auto usage = [&](const char* text) {
    err_ << "vellum: usage: " << text << "\n";
    return false;
  };
  bool ok = true;
  if (command == ".quit" || command == ".exit") {
    quit_ = true;
  } else if (command == ".help") {
    out_ << kHelp;
  } else if (command == ".mode") {
    if (words.size() != 2 || (words[1] != "list" && words[1] != "csv"))
      ok = usage(".mode list|csv");
    else
      mode_ = words[1] == "csv" ? TOutputMode::Csv : TOutputMode::List;
  } else if (command == ".headers") {
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
      ok = usage(".headers on|off");
    else
      headers_ = words[1] == "on";
  } else if (command == ".tables" || command == ".schema") {
    // .schema takes at most one table name, and .tables takes none.
    if (words.size() > (command == ".schema" ? 2u : 1u))
      ok = usage(command == ".schema" ? ".schema [TABLE]" : ".tables");
    else {
      try {
        std::vector<std::string> names;
        db_.GetTableNames(names);
        if (command == ".tables") {
          for (const auto& name : names) out_ << name << "\n";
        } else {
          // An empty name asks WriteSchemaSql for every table.
          ok = WriteSchemaSql(db_, words.size() == 2 ? words[1] : std::string(), out_, err_);
        }
      } catch (const std::exception& e) {
        err_ << e.what() << "\n";
        ok = false;
      }
    }
  } else {
    err_ << "vellum: unknown command " << command << " (.help lists the commands)\n";
    ok = false;
  }
  out_.flush();
  err_.flush();
  if (!ok) failed_ = true;
  return ok;
}

int TSqlShell::RunScript(std::istream& in) {
  TScriptStatement statement;
  for (std::string line; !quit_ && std::getline(in, line);) {
    // A line starting with "." is a dot-command only while no statement is waiting. Inside a
    // statement or an open quote, it is SQL text.
    if (!splitter_.Pending() && !line.empty() && line[0] == '.') {
      // The line still counts for the positions of what follows.
      splitter_.Feed(std::string(1, '\n'));
      while (splitter_.Next(statement)) {
      }
      // The first failing dot-command ends the script with status 1.
      if (!RunDotCommand(line)) return 1;
      continue;
    }
    // getline drops the newline. Putting it back ends "--" comments and moves the splitter's line
    // count.
    line += '\n';
    splitter_.Feed(line);
    while (splitter_.Next(statement))
      if (!RunStatement(statement)) return 1;
  }
  // Text left without a ";" still runs unless .quit was given; "SELECT 1" at the end of input runs
  // as one statement.
  if (!quit_ && splitter_.Finish(statement) && !RunStatement(statement)) return 1;
  return ExitStatus();
}

bool TSqlShell::HandleLine(const std::string& line) {
  // Clear drops only blanks and comments here, since nothing is pending. Unlike RunScript,
  // failures do not end the session; they are kept in failed_ for ExitStatus.
  if (!splitter_.Pending() && !line.empty() && line[0] == '.') {
    splitter_.Clear();
    RunDotCommand(line);
    return !quit_;
  }
  splitter_.Feed(line);
  splitter_.Feed("\n");
  TScriptStatement statement;
  while (splitter_.Next(statement)) RunStatement(statement);
  return !quit_;
}

void TSqlShell::EndInput() {
  TScriptStatement statement;
  // Finish also hands out an unclosed quote or comment, so the engine reports it.
  if (splitter_.Finish(statement)) RunStatement(statement);
}

}  // namespace vlm::cli
