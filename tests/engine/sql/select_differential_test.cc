// Randomized differential test of SELECT: generated tables (NULLs, duplicates, non-ASCII text)
// are loaded into a Vellum file and into an in-memory SQLite database, and generated queries in
// the subset where both dialects agree (integer comparisons, text equality, AND/OR/NOT, inner
// joins, GROUP BY with COUNT/SUM/MIN/MAX, ORDER BY on integers) must give the same rows;
// generated INSERT, UPDATE and DELETE sequences must leave the same table contents.
// SQLite is loaded at run time; without it the test is skipped.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "sql_database_fixture.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// The few entry points of the SQLite library the oracle needs.
struct TSqlite {
  // Null until Load succeeds. The function pointers are typed so they can be called without casts.
  void* library = nullptr;
  int (*open)(const char*, void**) = nullptr;
  int (*close)(void*) = nullptr;
  int (*exec)(void*, const char*, void*, void*, char**) = nullptr;
  int (*prepare)(void*, const char*, int, void**, const char**) = nullptr;
  int (*step)(void*) = nullptr;
  int (*finalize)(void*) = nullptr;
  int (*columnCount)(void*) = nullptr;
  int (*columnType)(void*, int) = nullptr;
  long long (*columnInt)(void*, int) = nullptr;
  const unsigned char* (*columnText)(void*, int) = nullptr;
  const char* (*errmsg)(void*) = nullptr;

  // RTLD_NOW resolves every symbol when the library opens. The lambda casts each dlsym result to
  // the type of the pointer it fills. The && chain stops at the first missing symbol, and Load
  // then returns false.
  bool Load() {
    library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
      return fn != nullptr;
    };
    return get(open, "sqlite3_open") && get(close, "sqlite3_close") && get(exec, "sqlite3_exec") &&
           get(prepare, "sqlite3_prepare_v2") && get(step, "sqlite3_step") &&
           get(finalize, "sqlite3_finalize") && get(columnCount, "sqlite3_column_count") &&
           get(columnType, "sqlite3_column_type") && get(columnInt, "sqlite3_column_int64") &&
           get(columnText, "sqlite3_column_text") && get(errmsg, "sqlite3_errmsg");
  }
};

// SQLite's codes for a step that produced a row and for integer and Null column types.
constexpr int kSqliteRow = 100;
constexpr int kSqliteInteger = 1;
constexpr int kSqliteNull = 5;

// Eight words to match Pick(8). "apple" appears twice and "zebra" differs from "Zebra" only in
// case, so text values repeat and case matters. The rest are non-ASCII. None contains a quote, so
// the words can be pasted between single quotes.
const char* const kWords[] = {"apple", "Äpfel", "straße", "日本", "zebra", "apple", "Zebra", "ñu"};

class SelectDifferentialTest : public SqlDatabaseTest {
 protected:
  SelectDifferentialTest() : SqlDatabaseTest("diff", "diff.vlm") {}
  // The skip happens before the oracle opens, so oracle_ stays null for TearDown's check.
  void SetUp() override {
    if (!sqlite_.Load()) GTEST_SKIP() << "SQLite library not available";
    ASSERT_EQ(sqlite_.open(":memory:", &oracle_), 0);
    SqlDatabaseTest::SetUp();
  }
  // The oracle is closed only when open returned it.
  void TearDown() override {
    SqlDatabaseTest::TearDown();
    if (oracle_) sqlite_.close(oracle_);
  }

  // A table of integer and text columns (names starting with "s" are text) and its rows.
  void Load(const std::string& table, const std::vector<std::string>& columns,
            const std::vector<std::vector<std::string>>& rows) {
    // Columns whose name begins with 's' become 24-wide string fields and TEXT columns. All others
    // become integer fields. Both tables get the same column order.
    TVLMFieldDefs fields;
    std::string create = "CREATE TABLE " + table + "(";
    for (size_t i = 0; i < columns.size(); ++i) {
      bool text = columns[i][0] == 's';
      fields.AddNew(columns[i], text ? TVLMColumnType::String : TVLMColumnType::Integer,
                    text ? 24 : 0);
      create += (i ? ", " : "") + columns[i] + (text ? " TEXT" : " INTEGER");
    }
    ASSERT_EQ(sqlite_.exec(oracle_, (create + ")").c_str(), nullptr, nullptr, nullptr), 0);
    TVLMLocalCursor cursor(Session());
    cursor.SetTableName(table);
    cursor.CreateTable(fields, TVLMIndexDefs(), TVLMConstraintDefs());
    cursor.OpenTable();
    cursor.BeginBatch();
    // Each row is posted in ours and then inserted into SQLite, so a failure stops both at the
    // same row. A "NULL" cell leaves the field as InitRecord set it and writes a bare NULL literal
    // for SQLite. Other cells are converted from strings by SetFieldValue.
    for (const auto& row : rows) {
      cursor.InitRecord(false);
      std::string insert = "INSERT INTO " + table + " VALUES(";
      for (size_t i = 0; i < row.size(); ++i) {
        bool text = columns[i][0] == 's';
        insert += i ? ", " : "";
        if (row[i] == "NULL") {
          insert += "NULL";
          continue;
        }
        insert += text ? "'" + row[i] + "'" : row[i];
        TVLMVariant value(TVLMStorageType::String);
        value.SetAsString(row[i]);
        cursor.SetFieldValue(static_cast<int32_t>(i), value);
      }
      ASSERT_EQ(cursor.Post(true), 0) << cursor.StatusText();
      ASSERT_EQ(sqlite_.exec(oracle_, (insert + ")").c_str(), nullptr, nullptr, nullptr), 0);
    }
    // EndBatch closes the batch opened before the loop.
    cursor.EndBatch();
    cursor.CloseTable();
  }

  // Renders each row as its values joined by "|", with "NULL" for Null. This is the same form
  // Oracle produces, so the line vectors compare directly.
  std::vector<std::string> Vellum(const std::string& sql) {
    TVLMSQLProcessor processor(Session());
    processor.SetSQL(sql);
    TVLMSelectResult result = processor.Run();
    std::vector<std::string> lines;
    TVLMRowSet& rows = *result.Rows;
    for (int64_t r = 0; r < rows.RowCount(); ++r) {
      std::string line;
      for (int32_t c = 0; c < rows.ColumnCount(); ++c) {
        TVLMVariant v = rows.Value(r, c);
        line += (c ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.AsString());
      }
      lines.push_back(line);
    }
    return lines;
  }

  // If prepare fails, the failure is recorded with SQLite's message and an empty result is
  // returned. Rows are read until step stops returning a row. Integer columns are read as 64-bit
  // values, so numbers print as plain decimals like ours, and any other type is taken as text.
  std::vector<std::string> Oracle(const std::string& sql) {
    void* statement = nullptr;
    std::vector<std::string> lines;
    EXPECT_EQ(sqlite_.prepare(oracle_, sql.c_str(), -1, &statement, nullptr), 0)
        << sqlite_.errmsg(oracle_) << "\n"
        << sql;
    if (!statement) return lines;
    while (sqlite_.step(statement) == kSqliteRow) {
      std::string line;
      for (int c = 0; c < sqlite_.columnCount(statement); ++c) {
        line += c ? "|" : "";
        int type = sqlite_.columnType(statement, c);
        if (type == kSqliteNull)
          line += "NULL";
        else if (type == kSqliteInteger)
          line += std::to_string(sqlite_.columnInt(statement, c));
        else
          line += reinterpret_cast<const char*>(sqlite_.columnText(statement, c));
      }
      lines.push_back(line);
    }
    sqlite_.finalize(statement);
    return lines;
  }

  TSqlite sqlite_;
  void* oracle_ = nullptr;
};

// Each test seeds its own engine, so its tables and statements repeat from run to run. Pick(n) is
// uniform over 0..n-1.
struct TGenerator {
  std::mt19937 random;
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  // One value in six is NULL. Integers run from -2 to 6, since Pick(9) gives 0..8 before
  // subtracting 2.
  std::string Value(bool text) {
    if (Pick(6) == 0) return "NULL";
    if (text) return kWords[Pick(8)];
    return std::to_string(Pick(9) - 2);
  }

  // A condition over columns `q`a and `q`s in both dialects. Comparisons here never yield
  // Null: a raw one (integer operands, except "<>") is false with a Null operand, the others
  // order Null before every value. SQLite's form says so explicitly, so AND, OR and NOT agree.
  std::pair<std::string, std::string> Condition(const std::string& q, int depth = 0) {
    // Kinds 4 to 6 (AND, OR, NOT) are offered only below depth 2, so nesting stops there. For
    // example, an AND at depth 0 can hold an OR at depth 1, whose parts are plain comparisons.
    int kind = Pick(depth < 2 ? 7 : 4);
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    switch (kind) {
      case 0:
      case 1: {
        std::string op = kOps[Pick(6)];
        std::string c = q + "a " + op + " " + std::to_string(Pick(9) - 2);
        // Example: with a Null, "a <> 3" becomes IFNULL(NULL, 1) = 1 and keeps the row, while "a <
        // 3" becomes 0 and drops it.
        return {c, "IFNULL(" + c + ", " + (op == "<>" ? "1" : "0") + ")"};
      }
      case 2: {
        bool equal = Pick(2);
        // Text inequality defaults to 1 and text equality to 0, by the same rule as the integer
        // case.
        std::string c = q + "s " + (equal ? "= '" : "<> '") + kWords[Pick(8)] + "'";
        return {c, "IFNULL(" + c + ", " + (equal ? "0" : "1") + ")"};
      }
      case 3: {
        // IS NULL and IS NOT NULL never yield Null, so both dialects use the same text.
        std::string c = q + (Pick(2) ? "a" : "s") + (Pick(2) ? " IS NULL" : " IS NOT NULL");
        return {c, c};
      }
      case 4:
      case 5: {
        const char* op = kind == 4 ? " AND " : " OR ";
        // Both halves are built from the same recursive picks, so the pair stays one condition in
        // two dialects.
        auto [l1, l2] = Condition(q, depth + 1);
        auto [r1, r2] = Condition(q, depth + 1);
        return {"(" + l1 + op + r1 + ")", "(" + l2 + op + r2 + ")"};
      }
      default: {
        auto [c1, c2] = Condition(q, depth + 1);
        return {"NOT (" + c1 + ")", "NOT (" + c2 + ")"};
      }
    }
  }

  // A query with a subquery in both dialects; the subquery's test is a top-level conjunct,
  // where Null and false both drop the row. SQLite has no ALL or ANY: they become EXISTS over
  // the pairs that fail or pass the comparison, with a Null comparison failing as ours does
  // ("<>" orders Null first, as SQLite's IS NOT).
  std::pair<std::string, std::string> SubqueryQuery() {
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    // The outer condition is ANDed at the top level with the subquery test built below.
    auto [ours, theirs] = Condition("t1.");
    std::string k = std::to_string(Pick(9) - 2);
    std::string head = "SELECT t1.a, t1.s FROM t1 WHERE ";
    std::string ourTest, theirTest;
    switch (Pick(5)) {
      case 0: {
        // NOT IN only over a Null-free result, where the two agree on Nulls.
        bool negated = Pick(2);
        ourTest = theirTest = std::string("t1.a ") + (negated ? "NOT IN" : "IN") +
                              " (SELECT a FROM t2 WHERE " + (negated ? "a IS NOT NULL AND " : "") +
                              "a > " + k + ")";
        break;
      }
      case 1:
        ourTest = theirTest = std::string(Pick(2) ? "NOT " : "") +
                              "EXISTS (SELECT * FROM t2 WHERE t2.a = t1.a AND t2.a < " + k + ")";
        break;
      case 2: {
        std::string op = kOps[Pick(6)];
        // If no t2 value exceeds k, MIN yields Null. A Null comparison drops the row in both
        // dialects, except "<>", which becomes IS NOT for SQLite.
        std::string scalar = " (SELECT MIN(a) FROM t2 WHERE a > " + k + ")";
        ourTest = "t1.a " + op + scalar;
        theirTest = op == "<>" ? "t1.a IS NOT" + scalar : ourTest;
        break;
      }
      case 3: {
        // The count is a correlated value in the select list. The WHERE test holds for every row,
        // so only the outer condition filters.
        head = "SELECT t1.a, t1.s, (SELECT COUNT(*) FROM t2 WHERE t2.s2 = t1.s) FROM t1 WHERE ";
        ourTest = theirTest = "t1.a IS NOT NULL OR t1.a IS NULL";
        break;
      }
      default: {
        std::string op = kOps[Pick(6)];
        bool all = Pick(2);
        std::string pairs = " FROM t2 WHERE t2.s2 = t1.s AND ";
        // For a given pair, `holds` is false when either side is Null. ALL becomes "no qualifying
        // pair fails" and ANY becomes "some qualifying pair holds". With no qualifying pairs, ALL
        // is true and ANY false, matching NOT EXISTS and EXISTS.
        std::string holds = op == "<>" ? "t1.a IS NOT t2.a" : "IFNULL(t1.a " + op + " t2.a, 0)";
        ourTest =
            "t1.a " + op + (all ? " ALL" : " ANY") + " (SELECT a" + pairs + "t2.a > " + k + ")";
        theirTest = all ? "NOT EXISTS (SELECT *" + pairs + "t2.a > " + k + " AND NOT " + holds + ")"
                        : "EXISTS (SELECT *" + pairs + "t2.a > " + k + " AND " + holds + ")";
      }
    }
    return {head + ourTest + " AND " + ours, head + theirTest + " AND " + theirs};
  }

  // A query in both dialects.
  std::pair<std::string, std::string> Query() {
    // One query in five uses a subquery. The join kinds 1 and 3 qualify the condition with t1.
    // because both tables have a column named a.
    int kind = Pick(5);
    if (kind == 4) return SubqueryQuery();
    auto [ours, theirs] = Condition(kind == 1 || kind == 3 ? "t1." : "");
    std::string head, tail;
    switch (kind) {
      case 0:
        head = "SELECT a, s FROM t1 WHERE ";
        break;
      case 1:
        // t2's text column is named s2, so it never collides with t1.s.
        head = "SELECT t1.a, t1.s, t2.s2 FROM t1 INNER JOIN t2 ON t1.a = t2.a WHERE ";
        break;
      case 2: {
        // The two aggregates are picked independently and may be the same.
        static const char* const kAggs[] = {"COUNT(*)", "COUNT(a)", "SUM(a)", "MIN(a)", "MAX(a)"};
        head =
            std::string("SELECT s, ") + kAggs[Pick(5)] + ", " + kAggs[Pick(5)] + " FROM t1 WHERE ";
        tail = " GROUP BY s";
        break;
      }
      default:
        // A comma join filtered on text equality, then grouped by t1's integer. Null and unequal
        // texts never join.
        head = "SELECT t1.a, COUNT(*), SUM(t2.a) FROM t1, t2 WHERE t1.s = t2.s2 AND ";
        tail = " GROUP BY t1.a";
    }
    return {head + ours + tail, head + theirs + tail};
  }
};

// Sixty t1 rows and forty t2 rows, then 300 query pairs. An exception in ours is reported and the
// loop moves on. A row mismatch fails the test at once.
TEST_F(SelectDifferentialTest, GeneratedQueriesGiveSQLitesRows) {
  TGenerator gen{std::mt19937(20261216)};
  std::vector<std::vector<std::string>> t1, t2;
  for (int i = 0; i < 60; ++i) t1.push_back({gen.Value(false), gen.Value(true)});
  for (int i = 0; i < 40; ++i) t2.push_back({gen.Value(false), gen.Value(true)});
  ASSERT_NO_FATAL_FAILURE(Load("t1", {"a", "s"}, t1));
  ASSERT_NO_FATAL_FAILURE(Load("t2", {"a", "s2"}, t2));
  for (int i = 0; i < 300; ++i) {
    auto [sql, oracleSql] = gen.Query();
    std::vector<std::string> expected = Oracle(oracleSql);
    std::vector<std::string> actual;
    try {
      actual = Vellum(sql);
    } catch (const EVLMException& error) {
      ADD_FAILURE() << sql << "\n" << error.what();
      continue;
    }
    // Neither query orders its rows, so both lists are sorted. The sorted ranges are also what
    // set_difference needs. It keeps duplicates, so a row returned one time too many shows under
    // "extra".
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    if (actual != expected) {
      std::vector<std::string> missing, extra;
      std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                          std::back_inserter(missing));
      std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                          std::back_inserter(extra));
      FAIL() << sql << "\nmissing: " << testing::PrintToString(missing)
             << "\nextra: " << testing::PrintToString(extra);
    }
  }
}

// The lists are compared unsorted because the order is what is under test. Selecting only a makes
// tied rows identical, so any valid order of ties compares equal.
TEST_F(SelectDifferentialTest, OrderByIntegersGivesSQLitesOrder) {
  TGenerator gen{std::mt19937(7)};
  std::vector<std::vector<std::string>> t1;
  for (int i = 0; i < 80; ++i) t1.push_back({gen.Value(false), gen.Value(true)});
  ASSERT_NO_FATAL_FAILURE(Load("t1", {"a", "s"}, t1));
  for (int i = 0; i < 100; ++i) {
    std::string direction = gen.Pick(2) ? " DESC" : "";
    auto [ours, theirs] = gen.Condition("");
    std::string sql = "SELECT a FROM t1 WHERE " + ours + " ORDER BY a" + direction;
    // SQLite puts NULLs first ascending and last descending, as we do.
    EXPECT_EQ(Vellum(sql), Oracle("SELECT a FROM t1 WHERE " + theirs + " ORDER BY a" + direction))
        << sql;
  }
}

// DISTINCT of plain columns with request-live on: the base table's cursor, moving over groups
// of equal values, shows SQLite's rows; ordered by the integer column, in SQLite's order.
TEST_F(SelectDifferentialTest, LiveDistinctGivesSQLitesRows) {
  // Each round picks a list and then decides independently on a WHERE (two in three) and on
  // ordering (one in two).
  TGenerator gen{std::mt19937(1812)};
  std::vector<std::vector<std::string>> t1;
  for (int i = 0; i < 80; ++i) t1.push_back({gen.Value(false), gen.Value(true)});
  ASSERT_NO_FATAL_FAILURE(Load("t1", {"a", "s"}, t1));
  static const char* const kLists[] = {"a", "s", "a, s", "s, a"};
  for (int i = 0; i < 120; ++i) {
    const std::string list = kLists[gen.Pick(4)];
    auto [ours, theirs] = gen.Condition("");
    const bool where = gen.Pick(3) != 0;
    const bool ordered = gen.Pick(2) != 0;
    const std::string order =
        ordered ? std::string(" ORDER BY a") + (gen.Pick(2) ? " DESC" : "") : std::string();
    // The ordered check reads the integer column from each line, which the list "s" lacks, so that
    // pairing is skipped.
    if (ordered && list == "s") continue;
    const std::string head = "SELECT DISTINCT " + list + " FROM t1";
    const std::string sql = head + (where ? " WHERE " + ours : "") + order;
    std::vector<std::string> expected = Oracle(head + (where ? " WHERE " + theirs : "") + order);
    TVLMSQLProcessor processor(Session());
    processor.SetSQL(sql);
    processor.SetRequestLive(true);
    TVLMSelectResult result = processor.Run();
    // With request-live, the result must be writable.
    ASSERT_FALSE(result.ReadOnly) << sql;
    std::vector<std::string> actual;
    TVLMLocalCursor& cursor = *result.Cursor;
    // Rows are read through the live cursor. FieldNumbers maps each select-list position to its
    // cursor field.
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      std::string line;
      for (size_t c = 0; c < result.FieldNumbers.size(); ++c) {
        TVLMVariant v = cursor.GetFieldValue(result.FieldNumbers[c]);
        line += (c ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.AsString());
      }
      actual.push_back(line);
    }
    // The cursor's own count must match the rows it actually delivered.
    EXPECT_EQ(cursor.RecordCount(), static_cast<int64_t>(actual.size())) << sql;
    if (ordered) {
      // The integer column's values run in the same order.
      const size_t at = list[0] == 'a' ? 0 : 1;
      auto column = [&](const std::vector<std::string>& lines) {
        std::vector<std::string> values;
        for (const std::string& line : lines) {
          const size_t bar = line.find('|');
          values.push_back(bar == std::string::npos ? line
                           : at == 0                ? line.substr(0, bar)
                                                    : line.substr(bar + 1));
        }
        return values;
      };
      EXPECT_EQ(column(actual), column(expected)) << sql;
    }
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected) << sql;
  }
}

// Data-changing statements against the same oracle: random INSERT (several rows, or from a
// query), UPDATE and DELETE, now and then inside a transaction that is committed or rolled
// back. After every statement both tables must hold the same rows; a statement that fails in
// one engine must fail in the other (the unique key and the required column see to some).
class DMLDifferentialTest : public SelectDifferentialTest {
 protected:
  // Both engines get t with k required and unique. In ours that means a unique index on k, a
  // not-null constraint and a constraint derived from that index. A duplicate or Null key then
  // fails in both engines.
  void CreateTarget() {
    ASSERT_EQ(sqlite_.exec(oracle_, "CREATE TABLE t(k INTEGER NOT NULL UNIQUE, a INTEGER, s TEXT)",
                           nullptr, nullptr, nullptr),
              0);
    TVLMFieldDefs fields;
    fields.AddNew("k", TVLMColumnType::Integer);
    fields.AddNew("a", TVLMColumnType::Integer);
    fields.AddNew("s", TVLMColumnType::String, 24);
    TVLMIndexDefs indexes;
    TVLMIndexColumn column;
    column.FieldName = "k";
    TVLMIndexDef& index = indexes.AddNew("byK", {column}, true);
    TVLMConstraintDefs constraints;
    constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "k"));
    constraints.Add(VLMConstraintFromIndex(index));
    TVLMLocalCursor cursor(Session());
    cursor.SetTableName("t");
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Runs a statement in ours; false when it failed.
  bool RunOurs(const std::string& sql) {
    // The session's connection transactions are passed in, so a transaction started by one
    // processor spans the following statements. Any std::exception counts as failure.
    TVLMSQLProcessor processor(Session());
    processor.SetTransactions(VLMConnectionTransactions(db_));
    processor.SetSQL(sql);
    try {
      processor.Run();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool RunTheirs(const std::string& sql) {
    // sqlite3_exec returns 0 on success.
    return sqlite_.exec(oracle_, sql.c_str(), nullptr, nullptr, nullptr) == 0;
  }
};

TEST_F(DMLDifferentialTest, GeneratedChangesLeaveSQLitesRows) {
  ASSERT_NO_FATAL_FAILURE(CreateTarget());
  TGenerator gen{std::mt19937(4711)};
  // One key in twelve is NULL and the rest fall in 0..39, so duplicate keys, and the failures they
  // cause, are frequent.
  auto key = [&] { return gen.Pick(12) == 0 ? std::string("NULL") : std::to_string(gen.Pick(40)); };
  // Quotes a word for SQL but leaves NULL bare.
  auto text = [&] {
    std::string v = gen.Value(true);
    return v == "NULL" ? v : "'" + v + "'";
  };
  bool inTransaction = false;
  int failed = 0, rolledBack = 0;
  for (int i = 0; i < 400; ++i) {
    std::string ours, theirs;
    // Outside a transaction, kind 0 starts one. Inside, kind 0 commits and kind 1 rolls back.
    // Otherwise kinds below 9 insert values, 9 and 10 insert from a query, 11 to 16 update and the
    // rest delete. Outside a transaction, kind 1 therefore inserts.
    int kind = gen.Pick(20);
    if (!inTransaction && kind == 0) {
      ours = "START TRANSACTION";
      theirs = "BEGIN";
    } else if (inTransaction && kind <= 1) {
      ours = theirs = kind == 0 ? "COMMIT" : "ROLLBACK";
    } else if (kind < 9) {
      std::string rows;
      // One to three rows per INSERT. Because contents are compared after every statement, a
      // failing multi-row insert must leave no rows behind in ours, as in SQLite.
      for (int n = gen.Pick(3) + 1; n > 0; --n)
        rows += std::string(rows.empty() ? "" : ", ") + "(" + key() + ", " + gen.Value(false) +
                ", " + text() + ")";
      ours = theirs = "INSERT INTO t (k, a, s) VALUES " + rows;
    } else if (kind < 11) {
      auto [c1, c2] = gen.Condition("");
      // Copied keys are shifted by 1000·(i+1). For example, at i = 4, key 7 becomes 5007, outside
      // the 0..39 range of fresh keys.
      std::string head = "INSERT INTO t (k, a, s) SELECT k + " + std::to_string(1000 * (i + 1)) +
                         ", a, s FROM t WHERE ";
      ours = head + c1;
      theirs = head + c2;
    } else if (kind < 17) {
      static const char* const kSets[] = {"a = a + 1", "a = a * 2",   "a = NULL",
                                          "a = 7",     "s = 'zebra'", "s = NULL"};
      std::string set = kSets[gen.Pick(6)];
      // One update in four also sets k, which can duplicate a key or make it Null and fail.
      if (gen.Pick(4) == 0) set += ", k = " + key();
      auto [c1, c2] = gen.Condition("");
      ours = "UPDATE t SET " + set + " WHERE " + c1;
      theirs = "UPDATE t SET " + set + " WHERE " + c2;
    } else {
      auto [c1, c2] = gen.Condition("");
      ours = "DELETE FROM t WHERE " + c1;
      theirs = "DELETE FROM t WHERE " + c2;
    }
    // Both statements always run. The assertion then requires that they succeeded or failed
    // together, and it shows SQLite's last message.
    bool oursOk = RunOurs(ours);
    bool theirsOk = RunTheirs(theirs);
    ASSERT_EQ(oursOk, theirsOk) << ours << "\n" << sqlite_.errmsg(oracle_);
    failed += oursOk ? 0 : 1;
    // Counts the rollbacks issued, for the check at the end.
    rolledBack += ours == "ROLLBACK" ? 1 : 0;
    if (ours == "START TRANSACTION") inTransaction = true;
    if (ours == "COMMIT" || ours == "ROLLBACK") inTransaction = false;
    // k is unique and never Null, so ORDER BY k fixes one row order in both engines.
    ASSERT_EQ(Vellum("SELECT k, a, s FROM t ORDER BY k"),
              Oracle("SELECT k, a, s FROM t ORDER BY k"))
        << "after " << ours;
  }
  // The sequence must have met failing statements and rollbacks to prove anything about them.
  EXPECT_GT(failed, 10);
  EXPECT_GT(rolledBack, 2);
  // At least one row must remain at the end.
  EXPECT_FALSE(Vellum("SELECT k FROM t").empty());
}

}  // namespace
}  // namespace vlm::test
