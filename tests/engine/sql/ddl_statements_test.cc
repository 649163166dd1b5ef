// Definition statements: the field, index and constraint definitions CREATE TABLE stores, the
// autoinc options, ALTER TABLE keeping indexes, constraints and autoinc counters, failures that
// leave the file as it was, and the refusal inside a transaction. The SQL-visible behaviour is
// in scripts/ddl.test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/disk_database_data.h"
#include "engine/file/exception.h"
#include "engine/file/session.h"
#include "engine/sql/ddl_statements.h"
#include "engine/sql/ddl_target.h"
#include "engine/sql/sql_processor.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"
#include "sql_database_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// Each test runs against a database set up by SqlDatabaseTest. The helpers below run SQL and
// inspect the stored definitions.
class DdlStatementsTest : public SqlDatabaseTest {
 protected:
  DdlStatementsTest() : SqlDatabaseTest("ddl", "ddl.vlm") {}
  // Runs one statement in the fixture's session and returns the affected row count. Failures leave
  // by exception, which is what NativeErrorOf reads.
  int64_t Exec(const std::string& sql) {
    TVLMSQLProcessor processor(Session());
    processor.SetSQL(sql);
    processor.Run();
    return processor.RowsAffected();
  }
  // A cursor open on `table`, with its shared definitions.
  std::unique_ptr<TVLMLocalCursor> Open(const std::string& table) {
    // The cursor keeps the table open for as long as it lives. Data depends on that, so each test
    // keeps its cursor alive while it reads definitions.
    auto cursor = std::make_unique<TVLMLocalCursor>(Session());
    cursor->SetTableName(table);
    cursor->OpenTable();
    return cursor;
  }
  // Dereferences FindOpenTable's result without a check, so it may only be called while a cursor
  // from Open holds the table open.
  TVLMTableData& Data(const std::string& table) { return *engine_->FindOpenTable(table); }
  std::vector<std::string> TableNames() {
    // The table list is loaded again before reading, so tables created or dropped by earlier
    // statements appear as they are now.
    TVLMDiskDatabaseData& data = db_.SessionObject()->Data();
    data.Tables().Load();
    std::vector<std::string> names;
    for (const auto& entry : data.Tables().Entries()) names.push_back(entry.Name);
    return names;
  }
  // Inserts records with the given names (other fields take their defaults).
  void InsertNames(const std::string& table, const std::vector<std::string>& names) {
    auto cursor = Open(table);
    for (const std::string& name : names) {
      cursor->InitRecord(true);
      TVLMVariant value(TVLMStorageType::String);
      value.SetAsString(name);
      cursor->SetFieldValue("name", value);
      ASSERT_EQ(cursor->Post(true), 0) << cursor->StatusText();
    }
  }
};

// Returns null when the table has no constraint of that name.
const TVLMConstraintDef* ConstraintNamed(TVLMTableData& data, const std::string& name) {
  return data.Constraints().FindName(name);
}

TEST_F(DdlStatementsTest, CreateTableStoresFieldsIndexesAndConstraints) {
  Exec(
      "CREATE TABLE t (id AUTOINC(INTEGER), name VARCHAR(20) NOT NULL DEFAULT 'x', "
      "code SMALLINT UNIQUE MINVALUE 1 MAXVALUE 9, born DATE DEFAULT CURRENT_DATE, "
      "PRIMARY KEY (id), INDEX (name DESC NOCASE, code), UNIQUE INDEX byBorn (born))");
  auto cursor = Open("t");
  TVLMTableData& data = Data("t");
  const TVLMFieldDefs& fields = data.Fields();
  ASSERT_EQ(fields.Count(), 4);
  // AUTOINC(INTEGER) is stored as the integer autoinc type.
  EXPECT_EQ(fields[0].ColumnType(), TVLMColumnType::AutoIncInteger);
  EXPECT_EQ(fields[1].ColumnType(), TVLMColumnType::String);
  EXPECT_EQ(fields[1].Size(), 20);
  EXPECT_EQ(fields[1].DefaultValue().AsString(), "x");
  // A literal default is kept as a value with no expression, unlike CURRENT_DATE below.
  EXPECT_EQ(fields[1].DefaultExpression(), nullptr);
  EXPECT_EQ(fields[2].ColumnType(), TVLMColumnType::SmallInt);
  // The current date is computed for every new record, not frozen at creation.
  EXPECT_NE(fields[3].DefaultExpression(), nullptr);

  const TVLMIndexDefs& indexes = data.Indexes();
  // Generated names: "C_PK$" plus the key columns for the primary key, "C_Unique$" plus the column
  // for a column UNIQUE, and "i$" plus the columns joined by "$" for an unnamed index.
  ASSERT_NE(indexes.FindName("C_PK$id"), nullptr);
  EXPECT_TRUE(indexes.FindName("C_PK$id")->Primary());
  ASSERT_NE(indexes.FindName("C_Unique$code"), nullptr);
  EXPECT_TRUE(indexes.FindName("C_Unique$code")->Unique());
  const TVLMIndexDef* plain = indexes.FindName("i$name$code");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->Unique());
  ASSERT_EQ(plain->Columns().size(), 2u);
  // DESC and NOCASE apply only to the column they follow. The second column stays ascending.
  EXPECT_TRUE(plain->Columns()[0].Descending);
  EXPECT_TRUE(plain->Columns()[0].CaseInsensitive);
  EXPECT_FALSE(plain->Columns()[1].Descending);
  ASSERT_NE(indexes.FindName("byBorn"), nullptr);
  EXPECT_TRUE(indexes.FindName("byBorn")->Unique());

  // NOT NULL is stored as a constraint named "$C_NotNull$" plus the table and column names.
  const TVLMConstraintDef* notNull = ConstraintNamed(data, "$C_NotNull$t$name");
  ASSERT_NE(notNull, nullptr);
  EXPECT_EQ(notNull->ConstraintType(), TVLMConstraintType::NotNull);
  // The primary key column gets no NOT NULL constraint of its own.
  EXPECT_EQ(ConstraintNamed(data, "$C_NotNull$t$id"), nullptr);
  // MINVALUE and MAXVALUE become exactly one Check constraint. Its bounds are stored in the
  // column's SmallInt type, not as generic integers.
  int checks = 0;
  for (const auto& c : data.Constraints()) {
    if (c->ConstraintType() != TVLMConstraintType::Check) continue;
    ++checks;
    const auto& check = static_cast<const TVLMConstraintDefCheck&>(*c);
    EXPECT_EQ(check.TargetName(), "code");
    EXPECT_EQ(check.MinValue().AsLargeInt(), 1);
    EXPECT_EQ(check.MaxValue().AsLargeInt(), 9);
    EXPECT_EQ(check.MinValue().DataType(), TVLMStorageType::SmallInt);
  }
  EXPECT_EQ(checks, 1);
  // The primary key is also stored as a constraint, under the same name as its index.
  const TVLMConstraintDef* primary = data.Constraints().FindName("C_PK$id");
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->ConstraintType(), TVLMConstraintType::PrimaryKey);

  // The stored rules hold: a missing name takes its default, a code outside 1..9 is refused.
  cursor->InitRecord(true);
  // An empty record posts, so nothing blocks it. The name takes "x", and the first autoinc value
  // is 1.
  ASSERT_EQ(cursor->Post(true), 0) << cursor->StatusText();
  EXPECT_EQ(cursor->GetFieldValue("name").AsString(), "x");
  EXPECT_EQ(cursor->GetFieldValue("id").AsLargeInt(), 1);
  cursor->InitRecord(true);
  TVLMVariant code(TVLMStorageType::Integer);
  code.SetAsInteger(12);
  cursor->SetFieldValue("code", code);
  // 12 lies outside the stored range 1..9, so Post reports a non-zero status.
  EXPECT_NE(cursor->Post(true), 0);
}

TEST_F(DdlStatementsTest, ChecksBecomeRangesOfTheirColumn) {
  // Each CHECK, whether written on a column or on the table like the one on score, is stored as a
  // min/max range on the column it tests.
  Exec(
      "CREATE TABLE r (age INTEGER CHECK (age BETWEEN 0 AND 130), score FLOAT, "
      "grade STRING(1) CHECK (grade = 'A'), low SMALLINT CHECK (low <= 5), "
      "CHECK (score >= 0.5 AND score <= 10), big LARGEINT CHECK (big > -3 AND big < 2.5), "
      "tiny BYTE CHECK (tiny < 1))");
  auto cursor = Open("r");
  struct TRange {
    const char* field;
    const char* min;
    const char* max;
  };
  // Worked: big > -3 becomes -2 and big < 2.5 becomes 2, while tiny < 1 becomes 0. An equality
  // sets both bounds to the same value. A side that is not limited is stored as NULL.
  const TRange expected[] = {{"age", "0", "130"},
                             {"score", "0.5", "10"},
                             {"grade", "A", "A"},
                             {"low", "NULL", "5"},
                             // Strict bounds are kept as the nearest whole numbers inside them.
                             {"big", "-2", "2"},
                             {"tiny", "NULL", "0"}};
  for (const TRange& range : expected) {
    SCOPED_TRACE(range.field);
    const TVLMConstraintDefCheck* found = nullptr;
    // Finds the Check constraint for this field. If there were several, the last one found would
    // be used.
    for (const auto& c : Data("r").Constraints())
      if (c->ConstraintType() == TVLMConstraintType::Check && c->TargetName() == range.field)
        found = static_cast<const TVLMConstraintDefCheck*>(c.get());
    ASSERT_NE(found, nullptr);
    // A null bound is shown as "NULL" so it can be compared with the expected text.
    auto shown = [](const TVLMVariant& v) { return v.IsNull() ? "NULL" : v.AsString(); };
    EXPECT_EQ(shown(found->MinValue()), range.min);
    EXPECT_EQ(shown(found->MaxValue()), range.max);
  }
  cursor->InitRecord(true);
  TVLMVariant age(TVLMStorageType::Integer);
  age.SetAsInteger(131);
  cursor->SetFieldValue("age", age);
  // 131 is just above the stored maximum of 130, so the record is refused.
  EXPECT_NE(cursor->Post(true), 0);
}

TEST_F(DdlStatementsTest, ColumnTypesAndSizesAreThoseWritten) {
  struct TCase {
    const char* sql;
    TVLMColumnType type;
    int32_t size;
  };
  const TCase cases[] = {
      {"CHAR(4)", TVLMColumnType::Char, 4},
      {"VARCHAR(30)", TVLMColumnType::String, 30},
      {"WIDESTRING(8)", TVLMColumnType::WideString, 8},
      {"VARBYTES(16)", TVLMColumnType::VarBytes, 16},
      {"LARGEINT", TVLMColumnType::LargeInt, 0},
      {"CARDINAL", TVLMColumnType::Cardinal, 0},
      {"DOUBLE", TVLMColumnType::Float, 0},
      {"BOOLEAN", TVLMColumnType::Logical, 0},
      {"TIMESTAMP", TVLMColumnType::TimeStamp, 0},
      {"CLOB", TVLMColumnType::Memo, 0},
      {"WIDEMEMO", TVLMColumnType::WideMemo, 0},
      {"GUID", TVLMColumnType::Guid, 0},
      {"AUTOINC(WORD)", TVLMColumnType::AutoIncWord, 0},
      {"AUTOINC", TVLMColumnType::AutoInc, 0},
  };
  // Builds "CREATE TABLE types (c0 CHAR(4), c1 VARCHAR(30), ...)". Only the first column is
  // written without a leading comma.
  std::string sql = "CREATE TABLE types (";
  for (size_t i = 0; i < std::size(cases); ++i)
    sql += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].sql;
  Exec(sql + ")");
  auto cursor = Open("types");
  const TVLMFieldDefs& fields = Data("types").Fields();
  ASSERT_EQ(fields.Count(), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sql);
    EXPECT_EQ(fields[static_cast<int32_t>(i)].ColumnType(), cases[i].type);
    // A zero in the table means no size is checked for that type.
    if (cases[i].size) EXPECT_EQ(fields[static_cast<int32_t>(i)].Size(), cases[i].size);
  }
}

// The options cover autoinc numbering and BLOB storage settings, each read back from the stored
// field definition.
TEST_F(DdlStatementsTest, AutoincOptionsSetTheNumbering) {
  Exec(
      "CREATE TABLE n (id AUTOINC(LARGEINT INCREMENT 5 STARTVALUE 100 MAXVALUE 1000 CYCLED), "
      "name STRING(10), memo MEMO BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 9 "
      "BLOBBLOCKSIZE 8192)");
  InsertNames("n", {"a", "b"});
  auto cursor = Open("n");
  const TVLMFieldDef& id = Data("n").Fields()[0];
  EXPECT_EQ(id.ColumnType(), TVLMColumnType::AutoIncLargeInt);
  EXPECT_EQ(id.AutoincIncrement(), 5);
  EXPECT_EQ(id.AutoincMaxValue(), 1000);
  EXPECT_TRUE(id.AutoincCycled());
  const TVLMFieldDef& memo = Data("n").Fields()[2];
  // The compression keyword is stored as a number, and that stored number is what is checked here.
  EXPECT_EQ(memo.BlobCompressionAlgorithm(), 2);
  EXPECT_EQ(memo.BlobCompressionMode(), 9);
  EXPECT_EQ(memo.BlobBlockSize(), 8192);
  // After First, each GetRecord(Next) returns the following record, starting with the first, until
  // it no longer returns kVLMGetRecordOk.
  cursor->First();
  std::vector<int64_t> ids;
  while (cursor->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    ids.push_back(cursor->GetFieldValue("id").AsLargeInt());
  // STARTVALUE 100 and INCREMENT 5 give 100, then 105, for the two inserted rows.
  EXPECT_EQ(ids, (std::vector<int64_t>{100, 105}));
}

TEST_F(DdlStatementsTest, AlterKeepsIndexesConstraintsAndNumbersGivenOut) {
  Exec(
      "CREATE TABLE p (id AUTOINC, name STRING(20) NOT NULL, PRIMARY KEY (id), "
      "INDEX byName (name))");
  InsertNames("p", {"ann", "bob", "cid"});
  {
    // The last number handed out must not come back after the restructure.
    auto cursor = Open("p");
    // Last followed by Prior fetches the last record, "cid" with id 3, which is then deleted.
    cursor->Last();
    ASSERT_EQ(cursor->GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
    ASSERT_EQ(cursor->Delete(), 0);
  }
  // The new NOT NULL column is filled with its default "none" in the existing rows, which lets the
  // restructure succeed.
  Exec("ALTER TABLE p ADD (note STRING(10) NOT NULL DEFAULT 'none', UNIQUE (note, id))");
  // "dan" gets id 4, not 3: the counter keeps the number already given out even though that record
  // was deleted.
  InsertNames("p", {"dan"});
  auto cursor = Open("p");
  TVLMTableData& data = Data("p");
  EXPECT_EQ(data.Fields().Count(), 3);
  EXPECT_NE(data.Indexes().FindName("C_PK$id"), nullptr);
  EXPECT_NE(data.Indexes().FindName("byName"), nullptr);
  EXPECT_NE(data.Indexes().FindName("C_Unique$note$id"), nullptr);
  EXPECT_NE(ConstraintNamed(data, "$C_NotNull$p$name"), nullptr);
  EXPECT_NE(ConstraintNamed(data, "$C_NotNull$p$note"), nullptr);
  // Every constraint still names "p" as its table after the restructure.
  for (const auto& c : data.Constraints()) EXPECT_EQ(c->TableName(), "p") << c->Name();
  cursor->SetIndexName("byName");
  cursor->First();
  std::vector<std::string> rows;
  while (cursor->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    rows.push_back(cursor->GetFieldValue("name").AsString() + ":" +
                   cursor->GetFieldValue("id").AsString() + ":" +
                   cursor->GetFieldValue("note").AsString());
  // The byName order gives ann, bob, dan, and the gap at id 3 remains.
  EXPECT_EQ(rows, (std::vector<std::string>{"ann:1:none", "bob:2:none", "dan:4:none"}));
  // The cursor is closed first so the table list is read with no table held open.
  cursor.reset();
  // Only "p" remains, so the restructure left no other table in the file.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"p"}));

  // Dropping a column takes its indexes and constraints with it.
  Exec("ALTER TABLE p DROP note");
  cursor = Open("p");
  EXPECT_EQ(Data("p").Indexes().FindName("C_Unique$note$id"), nullptr);
  EXPECT_EQ(ConstraintNamed(Data("p"), "$C_NotNull$p$note"), nullptr);
  EXPECT_EQ(Data("p").Constraints().FindName("C_Unique$note$id"), nullptr);
  EXPECT_NE(Data("p").Constraints().FindName("C_PK$id"), nullptr);
  // Dropping the column keeps all three rows and the primary key constraint.
  EXPECT_EQ(cursor->RecordCount(), 3);
}

TEST_F(DdlStatementsTest, FailingDefinitionsLeaveTheFileAsItWas) {
  Exec("CREATE TABLE c (id INTEGER, name STRING(10), INDEX byName (name))");
  // "12" converts to an integer but "abc" does not. That is what makes the MODIFY below fail.
  InsertNames("c", {"12", "abc"});
  // A value that does not convert, a column that would break a unique index, a table that is
  // open elsewhere: each ALTER fails and nothing of it stays.
  EXPECT_EQ(NativeErrorOf([&] { Exec("ALTER TABLE c MODIFY (name INTEGER)"); }), kVLMErrAlterTable);
  // Two existing rows would get the same value in u, so the unique index cannot be built.
  EXPECT_EQ(NativeErrorOf([&] { Exec("ALTER TABLE c ADD (u INTEGER, UNIQUE (u))"); }),
            kVLMErrAlterTable);
  {
    // While this second cursor holds the table open, both ALTER and DROP are refused.
    auto other = Open("c");
    EXPECT_EQ(NativeErrorOf([&] { Exec("ALTER TABLE c ADD (x INTEGER)"); }), kVLMErrAlterTable);
    EXPECT_EQ(NativeErrorOf([&] { Exec("DROP TABLE c"); }), kVLMErrDropTable);
  }
  // A duplicate column name and an index on a MEMO column each refuse the CREATE, and table d is
  // never created.
  EXPECT_EQ(NativeErrorOf([&] { Exec("CREATE TABLE d (a INTEGER, a STRING(4))"); }),
            kVLMErrCreateTable);
  EXPECT_EQ(NativeErrorOf([&] { Exec("CREATE TABLE d (m MEMO, INDEX (m))"); }), kVLMErrCreateTable);
  // Only "c" exists, and its fields, index and two rows are unchanged.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"c"}));
  auto cursor = Open("c");
  TVLMTableData& data = Data("c");
  ASSERT_EQ(data.Fields().Count(), 2);
  EXPECT_EQ(data.Fields()[1].ColumnType(), TVLMColumnType::String);
  EXPECT_NE(data.Indexes().FindName("byName"), nullptr);
  EXPECT_EQ(cursor->RecordCount(), 2);
}

TEST_F(DdlStatementsTest, StructureChangesAreRefusedInsideATransaction) {
  Exec("CREATE TABLE t (a INTEGER)");
  // While the transaction is active, every structure change is refused before it starts.
  db_.StartTransaction();
  EXPECT_EQ(NativeErrorOf([&] { Exec("CREATE TABLE u (a INTEGER)"); }), kVLMErrDDLInTransaction);
  EXPECT_EQ(NativeErrorOf([&] { Exec("ALTER TABLE t ADD (b INTEGER)"); }), kVLMErrDDLInTransaction);
  // DROP reports its own error code, unlike the other refusals.
  EXPECT_EQ(NativeErrorOf([&] { Exec("DROP TABLE t"); }), kVLMErrDDLDropInTransaction);
  // SELECT INTO creates a table, so it is refused like CREATE.
  EXPECT_EQ(NativeErrorOf([&] { Exec("SELECT a INTO v FROM t"); }), kVLMErrDDLInTransaction);
  db_.Rollback();
  // After the rollback only "t" exists, so none of the refused statements created anything.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"t"}));
}

TEST_F(DdlStatementsTest, RowCountsOfTruncateAndSelectInto) {
  Exec("CREATE TABLE t (id AUTOINC, name STRING(10), note MEMO)");
  InsertNames("t", {"a", "b", "c"});
  {
    auto cursor = Open("t");
    cursor->First();
    ASSERT_EQ(cursor->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
    // The second record, "b", gets a 5000-byte memo through field index 2, which is note.
    cursor->Edit();
    const std::string note(5000, 'n');
    TVLMLocalBLOBStream& out = cursor->OpenBlob(TVLMBlobOpenMode::Write, 2);
    out.Write(note.data(), static_cast<int64_t>(note.size()));
    cursor->CloseBlob(2);
    ASSERT_EQ(cursor->Post(false), 0) << cursor->StatusText();
  }
  // The row count of SELECT INTO is the number of rows copied: "c" is filtered out, leaving 2.
  EXPECT_EQ(Exec("SELECT id, name, note INTO copy FROM t WHERE name <> 'c'"), 2);
  auto copy = Open("copy");
  // Autoinc values are copied as plain numbers; large values arrive whole.
  EXPECT_EQ(Data("copy").Fields()[0].ColumnType(), TVLMColumnType::Integer);
  EXPECT_EQ(copy->RecordCount(), 2);
  copy->First();
  ASSERT_EQ(copy->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  TVLMLocalBLOBStream& stream = copy->OpenBlob(TVLMBlobOpenMode::Read, 2);
  // The whole 5000-byte memo is copied, not a cut-down part of it.
  EXPECT_EQ(stream.Size(), 5000);
  copy->CloseBlob(2);
  // The copy's cursor is closed before TRUNCATE, so no cursor is left open on either table.
  copy.reset();
  // TRUNCATE reports the number of records it removed.
  EXPECT_EQ(Exec("TRUNCATE t"), 3);
  EXPECT_EQ(Open("t")->RecordCount(), 0);
}

// Statements reach a table of another file by the name of its open connection, or by the
// file's name with its password, which opens the file for the statement alone.
TEST_F(DdlStatementsTest, DatabaseNamesReachTablesOfOtherFiles) {
  const std::string otherFile = dir_.File("other.vlm");
  {
    // Creates a second, password-protected file. The scope ends before the tests use it.
    TVLMDatabase maker;
    maker.SetDatabaseName("maker");
    maker.SetDatabaseFileName(otherFile);
    maker.SetPassword("secret");
    maker.SetCryptoAlgorithm(1);
    maker.SetSilentMode(true);
    maker.CreateDatabase();
  }
  Exec("CREATE TABLE here (name STRING(10))");
  Exec("INSERT INTO here (name) VALUES ('a'), ('b')");
  {
    // Opening the file under the connection name "other" lets statements write "other.t".
    TVLMDatabase other;
    other.SetDatabaseName("other");
    other.SetDatabaseFileName(otherFile);
    other.SetPassword("secret");
    other.SetSilentMode(true);
    other.Open();
    // CREATE TABLE affects no rows, so its count is 0.
    EXPECT_EQ(Exec("CREATE TABLE other.t (name STRING(10))"), 0);
    EXPECT_EQ(Exec("INSERT INTO other.t SELECT name FROM here"), 2);
    EXPECT_EQ(Exec("UPDATE other.t SET name = 'c' WHERE name = 'b'"), 1);
    // Only "a" matches in both tables, because "b" was renamed to "c".
    EXPECT_EQ(Exec("SELECT o.name FROM other.t o JOIN here h ON o.name = h.name"), 1);
    // The table is in the other file, not in this one.
    EXPECT_EQ(NativeErrorOf([&] { Exec("SELECT * FROM t"); }), kVLMErrOpenTable);
  }
  // No connection has the name now: the file is opened under it, with the password given.
  const std::string quoted = "'" + otherFile + "'";
  EXPECT_EQ(Exec("DELETE FROM " + quoted + ".t PASSWORD 'secret' WHERE name = 'a'"), 1);
  // Only "c" remains after the delete, so one row is returned.
  EXPECT_EQ(Exec("SELECT name FROM " + quoted + ".t PASSWORD 'secret'"), 1);
  EXPECT_EQ(NativeErrorOf([&] { Exec("SELECT name FROM " + quoted + ".t PASSWORD 'wrong'"); }),
            kVLMErrOpenTable);
  // The connection opened for a statement is gone once the statement ends.
  {
    // The session list is locked while its databases are walked.
    TVLMSessionList& sessions = TVLMSessionList::Instance();
    std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
    // No database still open in the session named "Default" is named after the file path.
    for (TVLMDatabase* open : sessions.Find("Default")->Databases())
      EXPECT_NE(open->DatabaseName(), otherFile);
  }
  // An unknown database name fails with its own error code, not with a table open error.
  EXPECT_EQ(NativeErrorOf([&] { Exec("DROP TABLE nosuch_file.t"); }), kVLMErrTargetDatabase);
}

}  // namespace
}  // namespace vlm::test
