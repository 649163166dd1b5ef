// Data statements run through a statement processor: values from statement parameters, and
// the table lock UPDATE, DELETE and INSERT ... SELECT take outside a transaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/dml_parser.h"
#include "engine/sql/dml_statements.h"
#include "engine/tables/cursor.h"
#include "sql_connection.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// The connections of these tests share their file with others.
class TConnection : public TSQLConnection {
 public:
  TConnection(const std::string& file, bool create, const std::string& name = "dml")
      : TSQLConnection(file, create, name, true) {}
};

class DmlStatementsTest : public ::testing::Test {
 protected:
  void TearDown() override { VLMSetStatementLockTries({0, 0}); }
  TempDir dir_;
};

TEST_F(DmlStatementsTest, ParameterWithoutValueIsRefusedButTypedNullIsStored) {
  TConnection c(dir_.File("p.vlm"), true);
  c.Exec("CREATE TABLE t (a INTEGER, b STRING(10))");
  c.Exec("INSERT INTO t (a, b) VALUES (1, 'one')");
  TVLMSQLParam& none = c.Processor().Params().Add();
  none.SetName("none");
  TVLMSQLParam& null = c.Processor().Params().Add();
  null.SetName("null");
  null.Clear(TVLMStorageType::String);

  struct TCase {
    const char* Sql;
    const char* Field;
  };
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    if (inTransaction) c.Database().StartTransaction();
    for (const TCase& k : {TCase{"INSERT INTO t (a, b) VALUES (2, 'two'), (3, :none)", "b"},
                           TCase{"INSERT INTO t VALUES (:none, 'x')", "a"},
                           TCase{"UPDATE t SET a = 7, b = :none", "b"},
                           TCase{"UPDATE t SET (b, a) = (:none, 5)", "b"}}) {
      SCOPED_TRACE(k.Sql);
      std::string message;
      EXPECT_EQ(NativeErrorOf([&] { c.Exec(k.Sql); }, &message), kVLMErrParamUndefined);
      EXPECT_NE(message.find(std::string("Parameter Value undefined (FieldName='") + k.Field +
                             "', Type='"),
                std::string::npos)
          << message;
      EXPECT_EQ(c.Rows("SELECT a, b FROM t"), std::vector<std::string>{"1|one"});
    }
    if (inTransaction) c.Database().Rollback();
  }

  // A parameter set to Null is a value like any other.
  c.Exec("INSERT INTO t (a, b) VALUES (2, :null)");
  c.Exec("UPDATE t SET b = :null WHERE a = 1");
  EXPECT_EQ(c.Rows("SELECT a, b FROM t ORDER BY a"),
            (std::vector<std::string>{"1|NULL", "2|NULL"}));
}

TEST_F(DmlStatementsTest, TablesKeptForATransactionCloseWhenTheConnectionEndsIt) {
  const std::string file = dir_.File("k.vlm");
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TConnection a(file, commit, "a");
    TConnection b(file, false, "b");
    TConnection* owner = &a;
    const int32_t token =
        a.Database().AddTransactionEndListener([owner] { owner->Processor().TransactionEnded(); });
    a.Exec("CREATE TABLE t (x INTEGER)");
    a.Database().StartTransaction();
    a.Exec("INSERT INTO t (x) VALUES (1)");
    a.Exec("UPDATE t SET x = 2");
    if (commit)
      a.Database().Commit(false);
    else
      a.Database().Rollback();
    // Nothing of the first connection holds the table any more.
    EXPECT_EQ(NativeErrorOf([&] { b.Exec("DROP TABLE t"); }), 0);
    a.Database().RemoveTransactionEndListener(token);
  }
}

TEST_F(DmlStatementsTest, ChangesOutsideATransactionWaitForTheTableLockAndLetItGo) {
  const std::string file = dir_.File("l.vlm");
  TConnection a(file, true, "a");
  TConnection b(file, false, "b");
  a.Exec("CREATE TABLE t (x INTEGER NOT NULL)");
  a.Exec("INSERT INTO t (x) VALUES (1), (2)");
  a.Exec("CREATE TABLE s (y INTEGER)");
  a.Exec("INSERT INTO s (y) VALUES (7)");
  VLMSetStatementLockTries({2, 1});

  // The second connection's open transaction keeps the table locked for writing.
  b.Database().StartTransaction();
  b.Exec("UPDATE t SET x = 3 WHERE x = 2");
  struct TCase {
    const char* Sql;
    int32_t Code;
  };
  for (const TCase& k : {TCase{"UPDATE t SET x = 9", kVLMErrTableLockedForChange},
                         TCase{"DELETE FROM t WHERE x = 1", kVLMErrTableLockedForChange},
                         TCase{"INSERT INTO t (x) SELECT y FROM s", kVLMErrTableLockedForInsert}}) {
    SCOPED_TRACE(k.Sql);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { a.Exec(k.Sql); }, &message), k.Code);
    EXPECT_EQ(message.rfind("Table is locked", 0), 0u) << message;
  }
  b.Database().Commit(false);

  // Each statement lets go of the lock when it ends, after a failure too: the other
  // connection's statements that follow get it at once.
  a.Exec("UPDATE t SET x = x + 1");
  b.Exec("DELETE FROM t WHERE x = 2");
  std::string refused;
  EXPECT_EQ(NativeErrorOf([&] { a.Exec("UPDATE t SET x = NULL"); }, &refused),
            kVLMStatusConstraint);
  EXPECT_NE(refused.find("cannot be null"), std::string::npos) << refused;
  b.Exec("INSERT INTO t (x) SELECT x * 10 FROM t");
  a.Exec("DELETE FROM t WHERE x = 4");
  EXPECT_EQ(b.Rows("SELECT x FROM t"), std::vector<std::string>{"40"});
}

// UPDATE and DELETE find their records through an index where the condition allows: the same
// statements on a twin table without indexes must change the same records, each once, and
// report the same counts, whether the index narrows to one record, a stretch, nothing, or
// cannot serve the condition at all.
TEST_F(DmlStatementsTest, IndexedConditionsChangeWhatAFullScanChanges) {
  TConnection c(dir_.File("ix.vlm"), true);
  c.Exec("CREATE TABLE ix (k INTEGER, a INTEGER, s STRING(10), PRIMARY KEY (k))");
  c.Exec("CREATE INDEX byA ON ix (a)");
  c.Exec("CREATE TABLE plain (k INTEGER, a INTEGER, s STRING(10))");
  auto fill = [&] {
    for (const char* table : {"ix", "plain"}) {
      c.Exec(std::string("DELETE FROM ") + table);
      // Keys out of table order, so a range walk in key order differs from the table's order.
      for (int i = 0; i < 12; ++i)
        c.Exec(std::string("INSERT INTO ") + table + " (k, a, s) VALUES (" +
               std::to_string((i * 5) % 12) + ", " + std::to_string(i % 3) + ", 'r" +
               std::to_string(i) + "')");
    }
  };
  const char* const conditions[] = {
      "k = 7",
      "k = 7 AND a = 0",
      "k = 99",
      "k = 3 AND k = 4",
      "k > 5",
      "k >= 2 AND k < 7",
      "k BETWEEN 9 AND 20",
      "a = 1",
      "a = 1 AND k < 6",
      "a = 1 OR k = 2",
      "s = 'r4'",
      "k IS NULL",
  };
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    for (const std::string statement : {std::string("UPDATE %t SET k = k + 100, a = a + 10 WHERE "),
                                        std::string("DELETE FROM %t WHERE ")}) {
      fill();
      int64_t counts[2];
      for (int t = 0; t < 2; ++t) {
        std::string sql = statement + condition;
        sql.replace(sql.find("%t"), 2, t == 0 ? "ix" : "plain");
        c.Exec(sql);
        counts[t] = c.Processor().RowsAffected();
      }
      EXPECT_EQ(counts[0], counts[1]) << statement;
      EXPECT_EQ(c.Rows("SELECT k, a, s FROM ix ORDER BY s"),
                c.Rows("SELECT k, a, s FROM plain ORDER BY s"))
          << statement;
    }
  }
  // The twin is a real check only if the conditions met records at all.
  fill();
  c.Exec("UPDATE ix SET a = a + 10 WHERE k > 5");
  EXPECT_EQ(c.Processor().RowsAffected(), 6);
}

}  // namespace
}  // namespace vlm::test
