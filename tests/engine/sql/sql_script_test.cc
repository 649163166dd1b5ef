// Runs the SQL scripts in scripts/*.test against a fresh database file each, in the manner of
// logic tests: every record of a script is one of
//
//   load TABLE                       a table and its rows, read through the cursor API:
//   name TYPE[(size)] [NOTNULL] | ...  the fields (NOTNULL: a value is required)
//   [index NAME col [DESC], ...]     indexes (any number of lines; "unique" for a unique one)
//   ----
//   value | value | ...              one line per row; NULL for Null; an empty line ends it
//
//   series TABLE N                   TABLE(n INTEGER, s STRING(20)) with n = 1..N, s = "row<n>"
//
//   statement ok [N]                 the statement(s) run without error (and touch N rows)
//   statement error                  the statement(s) fail with exactly this message:
//   SQL ...
//   ----
//   message
//
//   query [live|notlive] [names] [rowsort]
//   SQL ...
//   ----
//   expected rows, values joined by "|" (NULL for Null)
//
// "live" runs the query with request-live on and expects an editable result; "notlive" runs
// it with request-live on and expects a read-only one; without either, request-live is off.
// "names" puts the display names first; "rowsort" compares the rows in sorted order. Lines
// starting with "#" are comments. The live-result tests that edit through the cursor follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "script_files.h"
#include "sql_database_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

// Splits `s` at each `sep` and passes every part through Trim; std::getline drops a trailing
// separator but keeps empty parts between two separators, so "a||b" gives "a", "", "b", and an
// empty `s` gives no parts at all.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::stringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(Trim(part));
  return parts;
}

// One record of a script: `line` is the 1-based line of its header, `kind` and `options` are the
// header's words, `body` holds the lines before "----" exactly as written, and `expected` holds
// the trimmed lines after it.
struct TRecord {
  int line = 0;
  std::string kind;  // load, series, statement, query
  std::vector<std::string> options;
  std::vector<std::string> body;
  std::vector<std::string> expected;
};

// Reads the script line by line. `current` is null between records, and there a non-blank line
// that does not start with "#" opens a new record. Inside a record a blank line ends it, and the
// first "----" switches to the expected part. A later "----" is kept as an expected line. A "#"
// line inside a record is kept as data. A file that cannot be opened yields no records, which the
// script test rejects.
std::vector<TRecord> ReadScript(const fs::path& path) {
  std::ifstream in(path);
  std::vector<TRecord> records;
  std::string line;
  int number = 0;
  TRecord* current = nullptr;
  bool expected = false;
  while (std::getline(in, line)) {
    ++number;
    std::string t = Trim(line);
    if (!current) {
      if (t.empty() || t[0] == '#') continue;
      std::vector<std::string> words = Split(t, ' ');
      // The header is trimmed and not empty, so words[0] exists. `current` points into `records`
      // and stays valid, because the next push_back happens only after `current` has gone back to
      // null.
      records.push_back({number, words[0], {words.begin() + 1, words.end()}, {}, {}});
      current = &records.back();
      expected = false;
      // A series record is complete on its header line, so the next non-blank line starts a new
      // record rather than a body.
      if (current->kind == "series") current = nullptr;
      continue;
    }
    if (t.empty()) {
      current = nullptr;
      continue;
    }
    if (t == "----" && !expected) {
      expected = true;
      continue;
    }
    (expected ? current->expected : current->body).push_back(expected ? t : line);
  }
  return records;
}

// Joins `lines` with `sep` between them and none at the end; an empty vector gives an empty
// string.
std::string Join(const std::vector<std::string>& lines, const char* sep) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? sep : "") + lines[i];
  return text;
}

bool Has(const std::vector<std::string>& options, const std::string& option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

// Null is shown as the word NULL, the same spelling scripts use for expected Nulls and for loaded
// Null values.
std::string Shown(const TVLMVariant& value) {
  return value.IsNull() ? "NULL" : value.AsString();
}

class SqlScriptTest : public SqlDatabaseTest {
 protected:
  // Each part of `fieldLine` is "name TYPE[(size)] [NOTNULL]". For "s STRING(20)",
  // std::stoi("20)") stops at ')' and gives size 20 with type STRING; without parentheses the size
  // is 0. NOTNULL adds an unnamed not-null constraint. Index lines start with "index " or "unique
  // ", and substr skips those 6 or 7 characters.
  void CreateTable(const std::string& name, const std::string& fieldLine,
                   const std::vector<std::string>& indexLines) {
    TVLMFieldDefs fields;
    TVLMConstraintDefs constraints;
    for (const std::string& f : Split(fieldLine, '|')) {
      std::istringstream in(f);
      std::string field, type, option;
      in >> field >> type >> option;
      if (option == "NOTNULL")
        constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", field));
      int32_t size = 0;
      if (size_t p = type.find('('); p != std::string::npos) {
        size = std::stoi(type.substr(p + 1));
        type = type.substr(0, p);
      }
      fields.AddNew(field, ColumnTypeByName(type), size);
    }
    TVLMIndexDefs indexes;
    for (const std::string& line : indexLines) {
      // rfind with position 0 matches only at the start, so this is a starts-with test.
      const bool unique = line.rfind("unique ", 0) == 0;
      std::istringstream in(line.substr(unique ? 7 : 6));
      std::string indexName, rest;
      in >> indexName;
      std::getline(in, rest);
      std::vector<TVLMIndexColumn> columns;
      for (const std::string& c : Split(rest, ',')) {
        std::vector<std::string> words = Split(c, ' ');
        TVLMIndexColumn column;
        column.FieldName = words[0];
        column.Descending = words.size() > 1 && words[1] == "DESC";
        columns.push_back(column);
      }
      TVLMIndexDef& index = indexes.AddNew(indexName, columns, unique);
      // An index may also bring a constraint of its own; it is added next to the not-null ones
      // before the table is created.
      if (auto constraint = VLMConstraintFromIndex(index)) constraints.Add(std::move(constraint));
    }
    TVLMLocalCursor& cursor = NewCursor(name);
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Every row must have exactly as many values as the table has fields. "NULL" leaves the field as
  // InitRecord set it. Blob-stored fields are written through a blob stream. Every other value
  // goes in as a string for the cursor to convert. A failed ASSERT here returns only from this
  // method; the script test stops the script afterwards.
  void InsertRows(const std::string& table, const std::vector<std::vector<std::string>>& rows) {
    TVLMLocalCursor& cursor = NewCursor(table);
    cursor.OpenTable();
    cursor.BeginBatch();
    for (const auto& row : rows) {
      cursor.InitRecord(false);
      ASSERT_EQ(static_cast<int32_t>(row.size()), cursor.TableFields().Count()) << table;
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == "NULL") continue;
        int32_t no = static_cast<int32_t>(i);
        if (IsBlobStorageType(cursor.TableFields()[no].StorageType())) {
          TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, no);
          stream.Write(row[i].data(), static_cast<int64_t>(row[i].size()));
          cursor.CloseBlob(no);
          continue;
        }
        TVLMVariant value(TVLMStorageType::String);
        value.SetAsString(row[i]);
        cursor.SetFieldValue(no, value);
      }
      ASSERT_EQ(cursor.Post(true), 0) << cursor.StatusText();
    }
    cursor.EndBatch();
    cursor.CloseTable();
  }

  // The result's rows as lines, display names first when asked.
  std::vector<std::string> Lines(TVLMSelectResult& result, bool names) {
    // A result comes either as a row set or as a cursor. For a cursor only the fields in
    // FieldNumbers are shown, and a blob field that is not Null is read whole through its stream.
    std::vector<std::string> lines;
    if (result.Rows) {
      TVLMRowSet& rows = *result.Rows;
      if (names) {
        std::vector<std::string> header;
        for (const auto& c : rows.Columns()) header.push_back(c.DisplayName);
        lines.push_back(Join(header, "|"));
      }
      for (int64_t r = 0; r < rows.RowCount(); ++r) {
        std::vector<std::string> values;
        for (int32_t c = 0; c < rows.ColumnCount(); ++c) values.push_back(Shown(rows.Value(r, c)));
        lines.push_back(Join(values, "|"));
      }
    } else if (result.Cursor) {
      TVLMLocalCursor& cursor = *result.Cursor;
      if (names) lines.push_back(Join(result.DisplayNames, "|"));
      // First leaves the cursor before the first row, so the first Next returns that row; the
      // live-result test relies on the same order.
      cursor.First();
      while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
        std::vector<std::string> values;
        for (int32_t no : result.FieldNumbers) {
          if (IsBlobStorageType(cursor.TableFields()[no].StorageType())) {
            if (cursor.IsNull(no)) {
              values.push_back("NULL");
              continue;
            }
            TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Read, no);
            std::string bytes(static_cast<size_t>(stream.Size()), '\0');
            stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
            cursor.CloseBlob(no);
            values.push_back(bytes);
            continue;
          }
          values.push_back(Shown(cursor.GetFieldValue(no)));
        }
        lines.push_back(Join(values, "|"));
      }
    }
    return lines;
  }

  TVLMSQLTransactions Transactions() { return VLMConnectionTransactions(db_); }

  // Each call uses a new processor with the connection's transactions. When `rows` is given, it
  // receives RowsAffected after the run.
  TVLMSelectResult Run(const std::string& sql, bool live, int64_t* rows = nullptr) {
    TVLMSQLProcessor processor(Session());
    processor.SetTransactions(Transactions());
    processor.SetSQL(sql);
    processor.SetRequestLive(live);
    TVLMSelectResult result = processor.Run();
    if (rows) *rows = processor.RowsAffected();
    return result;
  }

  // "series t 3" creates t(n INTEGER, s STRING(20)) holding (1,row1), (2,row2), (3,row3). For
  // "load", body[0] is the field line, the rest of the body are index lines, and the rows are the
  // lines after "----", split at '|'.
  void RunRecord(const TRecord& record) {
    if (record.kind == "series") {
      ASSERT_EQ(record.options.size(), 2u);
      CreateTable(record.options[0], "n INTEGER | s STRING(20)", {});
      std::vector<std::vector<std::string>> rows;
      int64_t count = std::stoll(record.options[1]);
      for (int64_t n = 1; n <= count; ++n)
        rows.push_back({std::to_string(n), "row" + std::to_string(n)});
      InsertRows(record.options[0], rows);
      return;
    }
    if (record.kind == "load") {
      ASSERT_EQ(record.options.size(), 1u);
      ASSERT_FALSE(record.body.empty());
      std::vector<std::string> indexLines(record.body.begin() + 1, record.body.end());
      CreateTable(record.options[0], record.body[0], indexLines);
      std::vector<std::vector<std::string>> rows;
      for (const std::string& line : record.expected) rows.push_back(Split(line, '|'));
      InsertRows(record.options[0], rows);
      return;
    }
    std::string sql = Join(record.body, "\n");
    if (record.kind == "statement") {
      ASSERT_FALSE(record.options.empty());
      if (record.options[0] == "ok") {
        int64_t rows = 0;
        try {
          Run(sql, false, &rows);
        } catch (const std::exception& error) {
          ADD_FAILURE() << sql << "\n" << error.what();
          return;
        }
        // The row count is checked only when the header gives one, as in "statement ok 2".
        if (record.options.size() > 1) EXPECT_EQ(rows, std::stoll(record.options[1])) << sql;
        return;
      }
      ASSERT_EQ(record.options[0], "error");
      // The expected message may span several lines; they are joined with newlines before being
      // compared with the engine exception's Text() or another exception's what().
      try {
        Run(sql, false);
        ADD_FAILURE() << "no error from: " << sql;
      } catch (const EVLMException& error) {
        EXPECT_EQ(error.Text(), Join(record.expected, "\n")) << sql;
      } catch (const std::exception& error) {
        // Record-level and connection errors carry their message alone.
        EXPECT_EQ(std::string(error.what()), Join(record.expected, "\n")) << sql;
      }
      return;
    }
    ASSERT_EQ(record.kind, "query");
    // "live" and "notlive" both turn request-live on; only "live" expects an editable result, and
    // every other query must come back read-only.
    bool live = Has(record.options, "live"), notLive = Has(record.options, "notlive");
    std::vector<std::string> lines;
    try {
      TVLMSelectResult result = Run(sql, live || notLive);
      if (live) EXPECT_FALSE(result.ReadOnly) << "expected a live result: " << sql;
      if (notLive || !live) EXPECT_TRUE(result.ReadOnly) << "expected a read-only result: " << sql;
      lines = Lines(result, Has(record.options, "names"));
    } catch (const EVLMException& error) {
      ADD_FAILURE() << sql << "\n" << error.what();
      return;
    }
    std::vector<std::string> expected = record.expected;
    if (Has(record.options, "rowsort")) {
      // With "names" the header line stays first and only the data rows are sorted. std::min keeps
      // the sort start inside an empty expected list.
      auto from = Has(record.options, "names") && !lines.empty() ? 1 : 0;
      std::sort(lines.begin() + from, lines.end());
      std::sort(expected.begin() + std::min<size_t>(from, expected.size()), expected.end());
    }
    EXPECT_EQ(Join(lines, "\n"), Join(expected, "\n")) << sql;
  }
};

// Shows the active rows of passwds ordered by itemName. itemName is the second column, which Names
// reads.
constexpr const char* kGridQuery =
    "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,itemFlag,active"
    " From passwds WHERE active=True ORDER By itemName Asc";

// Each test starts with passwds holding three active rows inserted as zeta, alpha, beta, so a
// result in name order shows the query's ORDER BY at work.
class LiveResultTest : public SqlScriptTest {
 protected:
  void SetUp() override {
    SqlScriptTest::SetUp();
    CreateTable("passwds",
                "ItemId AUTOINC | itemCat STRING(20) | itemName STRING(40) | UserName STRING(40) | "
                "passes STRING(40) | URL STRING(80) | itemNotes MEMO | DateCreated DATE | "
                "itemFlag INTEGER | active LOGICAL",
                {"index byName itemName"});
    InsertRows("passwds", {{"1", "mail", "zeta", "zu", "p1", "NULL", "NULL", "NULL", "0", "True"},
                           {"2", "bank", "alpha", "au", "p2", "NULL", "NULL", "NULL", "0", "True"},
                           {"3", "shop", "beta", "bu", "p3", "NULL", "NULL", "NULL", "0", "True"}});
  }
  std::vector<std::string> Names(TVLMSelectResult& result) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(result, false)) names.push_back(Split(line, '|')[1]);
    return names;
  }
};

// The second Next lands on "beta". Posting active = false through the live cursor must change the
// table itself, so a new query no longer shows the row and a read-only query with active = False
// finds it.
TEST_F(LiveResultTest, EditsThroughTheLiveResultLandInTheTable) {
  TVLMSelectResult live = Run(kGridQuery, true);
  ASSERT_FALSE(live.ReadOnly);
  ASSERT_EQ(Names(live), (std::vector<std::string>{"alpha", "beta", "zeta"}));
  // Archive "beta" through the result's cursor.
  TVLMLocalCursor& cursor = *live.Cursor;
  cursor.First();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  ASSERT_EQ(cursor.GetFieldValue("itemName").AsString(), "beta");
  cursor.Edit();
  TVLMVariant no(TVLMStorageType::Logical);
  no.SetAsLogical(false);
  cursor.SetFieldValue("active", no);
  ASSERT_EQ(cursor.Post(false), 0) << cursor.StatusText();
  // Drops the first result and its cursor before the query is run again.
  live = TVLMSelectResult();
  TVLMSelectResult again = Run(kGridQuery, true);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"alpha", "zeta"}));
  TVLMSelectResult all = Run("SELECT itemCat, itemName FROM passwds WHERE active = False", false);
  EXPECT_EQ(Lines(all, false), (std::vector<std::string>{"shop|beta"}));
}

// The read-only result keeps the three rows it read even after "aaa" is inserted, while a new run
// of the same query shows all four rows.
TEST_F(LiveResultTest, ReadOnlySnapshotKeepsItsRowsWhenTheTableChanges) {
  TVLMSelectResult snapshot = Run(kGridQuery, false);
  ASSERT_TRUE(snapshot.ReadOnly);
  ASSERT_TRUE(snapshot.Rows);
  InsertRows("passwds", {{"4", "mail", "aaa", "x", "p4", "NULL", "NULL", "NULL", "0", "True"}});
  EXPECT_EQ(Names(snapshot), (std::vector<std::string>{"alpha", "beta", "zeta"}));
  TVLMSelectResult fresh = Run(kGridQuery, false);
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"aaa", "alpha", "beta", "zeta"}));
}

// RowsAffected adds the rows of every statement in the script: 3 from the first SELECT and 2
// (alpha, beta) from the second make 5. Only the last statement's rows come back.
TEST_F(LiveResultTest, ScriptsSumTheirRowsAndReturnTheLastResult) {
  TVLMSQLProcessor processor(Session());
  processor.SetSQL(
      "SELECT itemName FROM passwds; SELECT itemName FROM passwds WHERE itemFlag = 0 "
      "AND itemName <> 'zeta' ORDER BY itemName");
  TVLMSelectResult result = processor.Run();
  EXPECT_EQ(processor.RowsAffected(), 5);
  EXPECT_EQ(Lines(result, false), (std::vector<std::string>{"alpha", "beta"}));
  // A parse error stops the script at the failing statement.
  processor.SetSQL("SELECT itemName FROM passwds; SELECT FROM passwds; SELECT nosuch FROM passwds");
  // The reported code is the one for the second statement's missing select list, not an error for
  // the unknown column in the third statement.
  EXPECT_EQ(NativeErrorOf([&] { processor.Run(); }), kVLMErrExpressionExpected);
}

fs::path ScriptDir() {
  // __FILE__ is this source file's path at build time, so the scripts are read from the source
  // tree.
  return fs::path(__FILE__).parent_path() / "scripts";
}

class SqlScript : public SqlScriptTest, public testing::WithParamInterface<std::string> {};

// Records run in file order on the fixture's fresh database. ASSERT_NO_FATAL_FAILURE stops at the
// first record that fails fatally, since later records may need tables that earlier ones create.
TEST_P(SqlScript, RecordsGiveTheirExpectedResults) {
  fs::path path = ScriptDir() / GetParam();
  std::vector<TRecord> records = ReadScript(path);
  ASSERT_FALSE(records.empty()) << path;
  for (const TRecord& record : records) {
    SCOPED_TRACE(path.string() + ":" + std::to_string(record.line));
    ASSERT_NO_FATAL_FAILURE(RunRecord(record));
  }
}

// One test case per file that ScriptFiles lists in the scripts folder, named by ScriptTestName.
INSTANTIATE_TEST_SUITE_P(Scripts, SqlScript, testing::ValuesIn(test::ScriptFiles(ScriptDir())),
                         test::ScriptTestName);

}  // namespace
}  // namespace vlm::test
