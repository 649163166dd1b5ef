// `vellum sql` and `vellum dump --sql` run as a user runs them: statements from -c and from
// standard input, the exit status and partial output of a failing script, passwords, and
// scripts written by dump --sql rebuilding a file.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/file/disk_database_data.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/record_layout.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace vlm {
namespace {

using test::FixtureFile;
using test::ToolResult;

// Every test gets a fresh temporary directory with a writable copy of the three-record fixture and
// a password file. All tool runs start in that directory, so tests that write to book_ never touch
// the shared fixture file.
class SqlCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture is copied byte for byte rather than used in place, because scripts run by these
    // tests insert rows and roll back transactions in book_.
    test::WriteFileBytes(book_, test::ReadFileBytes(FixtureFile("book-three-records.vlm")));
    // The file holds the master password followed by a line feed, in the form --password-file
    // reads.
    test::WriteFileBytes(dir_.File("pw"), "master pw\n");
  }

  // Runs the tool without a controlling terminal, `input` as standard input.
  ToolResult Run(const std::string& arguments, const std::string& input = "",
                 const std::string& environment = "") {
    // VELLUM_CLI_PATH is a string literal pasted in front of the arguments. With no terminal,
    // prompts would read standard input, so any test that feeds a script there must give the
    // password through a file or the environment.
    return test::RunTool(dir_, VELLUM_CLI_PATH " " + arguments,
                         {.Environment = environment, .Input = input, .NoTerminal = true});
  }
  // Spaces on both sides let the option sit between subcommand and file. For example, "sql" + Pw()
  // + book_ gives "sql --password-file <dir>/pw <dir>/book.vlm".
  std::string Pw() const { return " --password-file " + dir_.File("pw") + " "; }

  // dir_ must be declared before book_, because book_'s initializer calls dir_.File and members
  // are built in declaration order.
  test::TempDir dir_;
  std::string book_ = dir_.File("book.vlm");
};

TEST_F(SqlCliTest, StatementsFromTheCommandLine) {
  // Both statements arrive in one -c argument and run in order. Each prints its own header line,
  // with columns split by "|" in list mode.
  ToolResult r = Run("sql" + Pw() + book_ +
                     " -c \"select itemName, DateCreated from passwds where ItemId < 3 order by "
                     "ItemId; select catName from categories where catName like 'F%'\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "itemName|DateCreated\nExample site|2024-01-15\nBank|2023-12-31\n"
            "catName\nFtp\nForums\n");
  // A successful run writes nothing at all to standard error.
  EXPECT_EQ(r.err, "");

  ToolResult csv = Run("sql --csv" + Pw() + book_ + " -c \"select URL, itemName from passwds\"");
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  // CSV lines end in "\r\n" and a NULL URL becomes an empty field. "Forum | with bar" stays
  // unquoted, since "|" has no meaning in CSV.
  EXPECT_EQ(csv.out,
            "URL,itemName\r\nhttps://example.org,Example site\r\n,Bank\r\n,Forum | with bar\r\n");
}

TEST_F(SqlCliTest, AFailingScriptShowsHowFarItGot) {
  const std::string script =
      "select catName from categories where catName = 'Misc';\n"
      "select catName from categories where;\n"
      "select catName from categories where catName = 'Ftp';\n";
  // The script goes to standard input while the password comes from the file. The second statement
  // ends in a bare WHERE, so the first runs, the second fails and the third is never reached.
  ToolResult r = Run("sql" + Pw() + book_, script);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "catName\nMisc\n");
  EXPECT_NE(r.err.find(" - Native error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at line 2, column "), std::string::npos) << r.err;
}

TEST_F(SqlCliTest, AnErrorInsideATransactionLeavesNothingOfIt) {
  // The second INSERT names an unknown column, so the script stops before COMMIT while the
  // transaction is still open.
  ToolResult r = Run("sql" + Pw() + book_,
                     "START TRANSACTION;\n"
                     "INSERT INTO categories (catName) VALUES ('Games');\n"
                     "INSERT INTO categories (nosuch) VALUES ('Music');\n"
                     "COMMIT;\n");
  EXPECT_EQ(r.exitCode, 1);
  // START TRANSACTION reports 0 rows and the first INSERT 1 row. The failing INSERT prints
  // nothing.
  EXPECT_EQ(r.out, "0 rows affected\n1 row affected\n");
  // A fresh process counts the rows again, so the check sees only what reached the file. The count
  // must match the fixture without the Games row.
  ToolResult count = Run("sql" + Pw() + book_ + " -c \"select count(*) as n from categories\"");
  EXPECT_EQ(count.out, "n\n8\n") << count.err;
}

TEST_F(SqlCliTest, CommandLineAndPasswordMistakes) {
  struct Case {
    std::string arguments, environment;
    int exitCode;
  };
  // Every case gets the same standard input, a password line and then a statement. Exit code 2
  // marks refused command lines, a missing file, or a password that has no source; 1 marks a wrong
  // password.
  const Case cases[] = {
      {"sql", "", 2},
      {"sql " + book_ + " " + book_, "VELLUM_PASSWORD='master pw'", 2},
      {"sql " + dir_.File("missing.vlm"), "VELLUM_PASSWORD='master pw'", 2},
      {"sql " + book_ + " -c", "VELLUM_PASSWORD='master pw'", 2},
      {"tables --csv " + book_, "VELLUM_PASSWORD='master pw'", 2},
      {"dump --sql --schema " + book_, "VELLUM_PASSWORD='master pw'", 2},
      {"sql " + book_ + " -c 'select 1 from categories'", "VELLUM_PASSWORD=wrong", 1},
      // Standard input holds the script, so the password is never read from there.
      {"sql " + book_, "", 2},
  };
  for (const Case& c : cases) {
    // Run takes the input before the environment, the reverse of the field order in Case.
    ToolResult r = Run(c.arguments, "master pw\nselect catName from categories;\n", c.environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
    // No case may print a result, not even the select that the wrong password blocks.
    EXPECT_EQ(r.out, "") << c.arguments;
  }
}

TEST_F(SqlCliTest, DumpSqlWritesTablesAndExactLiterals) {
  // Naming passwds after the file limits the dump to that one table.
  ToolResult r = Run("dump --sql" + Pw() + book_ + " passwds");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The fragments check column declarations and that the INSERTs sit between START TRANSACTION and
  // COMMIT. They also check the literal forms: DATE for dates, TRUE/FALSE for logicals, NULL for
  // missing values, and plain numbers for the autoinc column.
  for (const char* expected : {
           "CREATE TABLE passwds (\n  itemCat STRING(30) NOT NULL,\n",
           ");\nSTART TRANSACTION;\nINSERT INTO passwds ",
           "NULL, FALSE, 3);\nCOMMIT;\n",
           "  itemNotes MEMO,\n  DateCreated DATE NOT NULL,\n",
           "  ItemId AUTOINC NOT NULL\n);\n",
           "INSERT INTO passwds (itemCat, itemName, UserName, passes, URL, itemNotes, "
           "DateCreated, itemFlag, active, ItemId) VALUES ('Misc', 'Example site', 'joe', "
           "'s3cret!', 'https://example.org', 'short note', DATE '2024-01-15', FALSE, TRUE, 1);\n",
           "VALUES ('Forums', 'Forum | with bar', 'user', NULL, NULL, NULL, DATE '1999-05-01', "
           "NULL, FALSE, 3);\n",
       }) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  // No other table's name may appear anywhere in the output.
  EXPECT_EQ(r.out.find("categories"), std::string::npos);
}

// The password book rebuilt from its SQL script in an empty file dumps as the original.
TEST_F(SqlCliTest, DumpSqlRebuildsThePasswordBook) {
  const std::string rebuilt = dir_.File("rebuilt.vlm");
  // The target is created empty by the tool itself, with the same password, before the script is
  // loaded into it.
  ASSERT_EQ(Run("create" + Pw() + rebuilt).exitCode, 0);
  const ToolResult script = Run("dump --sql" + Pw() + book_);
  ASSERT_EQ(script.exitCode, 0) << script.err;
  // The whole dump --sql output is fed as the script on standard input. Any statement that failed
  // to rebuild would give a nonzero exit here.
  const ToolResult load = Run("sql" + Pw() + rebuilt, script.out);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  // Both the plain data dump and the schema dump of the copy must equal the original's text
  // exactly.
  for (const char* dump : {"dump", "dump --schema"}) {
    const ToolResult original = Run(std::string(dump) + Pw() + book_);
    const ToolResult copy = Run(std::string(dump) + Pw() + rebuilt);
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.out, original.out) << dump;
  }
}

// Table shapes that SQL can declare come back whole: autoinc numbering, defaults (a moment
// among them), ranges, large-value settings, names that need brackets, and every kind of index;
// the autoinc counter goes on where the original's stands.
TEST_F(SqlCliTest, LargeValuesKeepEveryByteThroughInsertUpdateAndSelect) {
  const std::string file = dir_.File("large.vlm");
  // Every run on this file passes the same VELLUM_PASSWORD setting as its environment, the third
  // Run argument, so create and sql open it alike.
  ASSERT_EQ(Run("create " + file, "", "VELLUM_PASSWORD=").exitCode, 0);
  const ToolResult r = Run("sql " + file,
                           "CREATE TABLE t (b BLOB, w WIDEMEMO, m MEMO);\n"
                           "INSERT INTO t VALUES (MIMETOBIN('AAEC/w=='), 'w\xC3\xBC', 'm');\n"
                           "UPDATE t SET m = w || 'x', w = w || 'y';\n"
                           "SELECT * FROM t;\n",
                           "VELLUM_PASSWORD=");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // CREATE reports 0 rows, INSERT and UPDATE 1 row each. Both SET expressions read the row as it
  // was before the update: w was "wü", so m becomes "wüx" and w becomes "wüy".
  EXPECT_EQ(r.out,
            "0 rows affected\n1 row affected\n1 row affected\nb|w|m\n"
            "0x000102ff|w\xC3\xBCy|w\xC3\xBCx\n");
  const ToolResult dump = Run("dump " + file, "", "VELLUM_PASSWORD=");
  // The plain dump writes the blob as hexadecimal and both memo kinds as double-quoted strings,
  // columns joined by " | ".
  EXPECT_NE(dump.out.find("  0x000102ff | \"w\xC3\xBCy\" | \"w\xC3\xBCx\""), std::string::npos)
      << dump.out;
}

TEST_F(SqlCliTest, DumpSqlRebuildsTableShapes) {
  // Two files are built the same way: source by hand-written SQL, rebuilt only from source's dump
  // --sql script.
  const std::string source = dir_.File("source.vlm"), rebuilt = dir_.File("rebuilt.vlm");
  ASSERT_EQ(Run("create " + source, "", "VELLUM_PASSWORD=").exitCode, 0);
  ASSERT_EQ(Run("create " + rebuilt, "", "VELLUM_PASSWORD=").exitCode, 0);
  const ToolResult made = Run("sql " + source,
                              "CREATE TABLE [shape table] (\n"
                              "  id AUTOINC(INCREMENT 5 INITIALVALUE 100) NOT NULL,\n"
                              "  s STRING(20) NOT NULL DEFAULT 'it''s',\n"
                              "  n INTEGER MINVALUE 0 MAXVALUE 100,\n"
                              "  [select] SMALLINT DEFAULT 7,\n"
                              "  m MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBBLOCKSIZE 2048,\n"
                              "  PRIMARY KEY pk (id), UNIQUE INDEX u (s DESC, n),\n"
                              "  INDEX ci (s NOCASE));\n"
                              "CREATE TABLE stamps (t TIMESTAMP DEFAULT CURRENT_TIMESTAMP);\n"
                              "INSERT INTO [shape table] (s, n, m) VALUES ('a', 1, 'x'), ('B', 2, "
                              "NULL);\n",
                              "VELLUM_PASSWORD=");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const ToolResult script = Run("dump --sql " + source, "", "VELLUM_PASSWORD=");
  ASSERT_EQ(script.exitCode, 0) << script.err;
  const ToolResult load = Run("sql " + rebuilt, script.out, "VELLUM_PASSWORD=");
  ASSERT_EQ(load.exitCode, 0) << load.err;
  // The same INSERT is run on both files, giving only s. The new id therefore comes from each
  // file's own autoinc counter, and .schema then prints both shapes for comparison.
  const std::string more = "INSERT INTO [shape table] (s) VALUES ('new');\n.schema\n";
  const ToolResult original = Run("sql " + source, more, "VELLUM_PASSWORD=");
  const ToolResult copy = Run("sql " + rebuilt, more, "VELLUM_PASSWORD=");
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  // A CURRENT_TIMESTAMP default reads back from .schema as a quoted string in the copy. This is
  // checked besides the whole-output comparison.
  EXPECT_NE(copy.out.find("DEFAULT 'CURRENT_TIMESTAMP'"), std::string::npos) << copy.out;
  EXPECT_EQ(copy.out, original.out);
  const ToolResult a = Run("dump --schema " + source, "", "VELLUM_PASSWORD=");
  const ToolResult b = Run("dump --schema " + rebuilt, "", "VELLUM_PASSWORD=");
  EXPECT_EQ(b.out, a.out);
  // With increment 5, the id 115 is three steps past the declared 100. Seeing it in the copy shows
  // the counter went on from the original's position rather than restarting.
  EXPECT_NE(b.out.find("  115 | \"new\""), std::string::npos) << b.out;
}

// Values at the edges of what their types hold, written by the table layer itself, read back
// from the script exactly: the two dumps agree value for value.
TEST_F(SqlCliTest, DumpSqlValuesReadBackExactly) {
  // The source is filled through the table layer directly, not through SQL. This way values at the
  // edge of each type, -0.0 and a raw byte column can be stored.
  const std::string source = dir_.File("values.vlm"), rebuilt = dir_.File("rebuilt.vlm");
  // The file is created first. The scope below opens it, builds two tables, commits and closes it
  // before any tool process reads it.
  TVLMDiskDatabaseData::CreateFile(source, TVLMPassword("", 0), 4096, 8, 5);
  {
    TVLMDiskDatabaseData data(source);
    TVLMConnectParams params;
    params.FileName = source;
    data.Open(params);
    using C = TVLMColumnType;
    using S = TVLMStorageType;
    // Each entry gives a name, a column type and a size, nonzero only for the character columns.
    // The order must match the set calls below, because each call writes the field at index next.
    const std::tuple<const char*, C, int32_t> columns[] = {
        {"ch", C::Char, 12},      {"text", C::String, 60},   {"wide", C::WideString, 20},
        {"tiny", C::ShortInt, 0}, {"small", C::SmallInt, 0}, {"int", C::Integer, 0},
        {"big", C::LargeInt, 0},  {"byte", C::Byte, 0},      {"word", C::Word, 0},
        {"card", C::Cardinal, 0}, {"single", C::Single, 0},  {"real", C::Float, 0},
        {"negzero", C::Float, 0}, {"ext", C::Extended, 0},   {"money", C::Currency, 0},
        {"day", C::Date, 0},      {"farday", C::Date, 0},    {"time", C::Time, 0},
        {"second", C::Time, 0},   {"stamp", C::DateTime, 0}, {"whole", C::DateTime, 0},
        {"flag", C::Logical, 0},  {"memo", C::Memo, 0},
    };
    TVLMTableDefinition d;
    for (const auto& [name, type, size] : columns) d.Fields.AddNew(name, type, size);
    TVLMDiskTableStorage::Create(data, "values", d);
    TVLMDiskTableStorage table(data);
    table.Open(0, "values");
    const uint8_t bytes[] = {0x00, 0xAB, 0xFF, 0x27};
    const TVLMFieldDefs& f = table.Fields();
    // The buffer is MemoryRecordLength bytes long and is prepared by VLMInitRecord before any
    // field is written into it.
    std::vector<uint8_t> record(static_cast<size_t>(f.MemoryRecordLength()));
    int32_t next = 0;
    // set makes a variant of the storage type, lets the lambda fill it, stores it in field next
    // and advances. So the n-th call fills the n-th column of the list above.
    auto set = [&](S type, auto&& assign) {
      TVLMVariant v(type);
      assign(v);
      VLMSetFieldValue(f, record, next++, v, 10317);
    };
    // The first row gets every value below. The second insert re-runs VLMInitRecord with no sets,
    // so that row holds only what an initialized record holds.
    VLMInitRecord(f, record);
    set(S::Char, [](TVLMVariant& v) { v.SetAsString("a'b"); });
    set(S::String, [](TVLMVariant& v) { v.SetAsString("it's; \"q\" -- /* x */\n\t\\ ü€"); });
    set(S::WideString, [](TVLMVariant& v) { v.SetAsWideString(u"wide \U0001F511'"); });
    set(S::ShortInt, [](TVLMVariant& v) { v.SetAsShortInt(-128); });
    set(S::SmallInt, [](TVLMVariant& v) { v.SetAsSmallInt(-32768); });
    set(S::Integer, [](TVLMVariant& v) { v.SetAsInteger(-2147483647 - 1); });
    set(S::LargeInt, [](TVLMVariant& v) { v.SetAsLargeInt(-9223372036854775807LL - 1); });
    set(S::Byte, [](TVLMVariant& v) { v.SetAsByte(255); });
    set(S::Word, [](TVLMVariant& v) { v.SetAsWord(65535); });
    set(S::Cardinal, [](TVLMVariant& v) { v.SetAsCardinal(4294967295u); });
    set(S::Single, [](TVLMVariant& v) { v.SetAsSingle(0.1f); });
    set(S::Float, [](TVLMVariant& v) { v.SetAsFloat(-1.0 / 3.0e300); });
    set(S::Float, [](TVLMVariant& v) { v.SetAsFloat(-0.0); });
    set(S::Extended, [](TVLMVariant& v) { v.SetAsExtended(1.0 / 3.0); });
    set(S::Currency, [](TVLMVariant& v) { v.SetAsCurrency(-922337203685.4775); });
    set(S::Date, [](TVLMVariant& v) { v.SetAsDate(1); });         // 0001-01-01
    set(S::Date, [](TVLMVariant& v) { v.SetAsDate(3652060); });   // past 9999-12-31
    set(S::Time, [](TVLMVariant& v) { v.SetAsTime(86399999); });  // 23:59:59.999
    set(S::Time, [](TVLMVariant& v) { v.SetAsTime(3723000); });   // 01:02:03
    set(S::DateTime, [](TVLMVariant& v) { v.SetAsDateTime(738900, 86399999); });
    set(S::DateTime, [](TVLMVariant& v) { v.SetAsDateTime(738900, 3723000); });
    set(S::Logical, [](TVLMVariant& v) { v.SetAsLogical(true); });
    // The memo holds CR LF, a quote, a semicolon and a form feed, all of which the script's string
    // literal has to carry through unchanged.
    const std::string memo = "line 1\r\nit's line 2;\f";
    // The memo, the last column, is written through the blob store instead of set, and it also
    // advances next.
    table.Blobs().WriteValue(next++, record.data(), memo.data(), memo.size());
    // next reaches the field count only if every column received exactly one value, in list order.
    ASSERT_EQ(next, f.Count());
    TVLMRecordId id;
    ASSERT_TRUE(table.InsertRecord(0, record.data(), id));
    VLMInitRecord(f, record);
    ASSERT_TRUE(table.InsertRecord(0, record.data(), id));
    // Session 0's inserts are committed before the table is closed, so the tool processes see both
    // rows.
    data.Pages().CommitSession(0);
    table.Close();
    // Raw byte fields: nothing in SQL converts into them.
    TVLMTableDefinition rawDefinition;
    // A BYTES column of size 4 matches the four-byte array above.
    rawDefinition.Fields.AddNew("bytes", C::Bytes, 4);
    TVLMDiskTableStorage::Create(data, "raw", rawDefinition);
    TVLMDiskTableStorage raw(data);
    raw.Open(0, "raw");
    std::vector<uint8_t> rawRecord(static_cast<size_t>(raw.Fields().MemoryRecordLength()));
    VLMInitRecord(raw.Fields(), rawRecord);
    TVLMVariant v(S::Bytes);
    v.SetData(bytes, 4, S::Bytes, true);
    VLMSetFieldValue(raw.Fields(), rawRecord, 0, v, 10317);
    ASSERT_TRUE(raw.InsertRecord(0, rawRecord.data(), id));
    data.Pages().CommitSession(0);
    raw.Close();
    data.Close();
  }
  ASSERT_EQ(Run("create " + rebuilt, "", "VELLUM_PASSWORD=").exitCode, 0);
  const ToolResult script = Run("dump --sql " + source, "", "VELLUM_PASSWORD=");
  // The script is still written in full, but the exit status is 1 and a warning names the raw
  // table, whose value is written as NULL.
  EXPECT_EQ(script.exitCode, 1);
  EXPECT_EQ(script.err,
            "vellum: table raw holds values that SQL cannot write (BYTES, VARBYTES, or a real "
            "that is not finite); they were written as NULL\n");
  EXPECT_NE(script.out.find("INSERT INTO raw (bytes) VALUES (NULL);\n"), std::string::npos);
  // The script must load cleanly into the empty file despite the NULL substitution.
  const ToolResult load = Run("sql " + rebuilt, script.out, "VELLUM_PASSWORD=");
  ASSERT_EQ(load.exitCode, 0) << load.err << script.out;
  // Only the values table is compared, since raw's bytes came back as NULL in the copy.
  const ToolResult original = Run("dump --schema " + source + " values", "", "VELLUM_PASSWORD=");
  const ToolResult copy = Run("dump --schema " + rebuilt + " values", "", "VELLUM_PASSWORD=");
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  // Equal schema dumps mean every edge value was formatted and parsed back exactly: the minimum
  // integers, -0.0, the date past 9999, the last millisecond of the day and the memo's control
  // characters.
  EXPECT_EQ(copy.out, original.out) << script.out;
}

}  // namespace
}  // namespace vlm
