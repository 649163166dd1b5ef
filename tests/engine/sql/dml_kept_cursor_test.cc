// A statement processor keeps the target cursor of its data statements open between the
// statements of a transaction: what was rolled back, failed or redefined must not show through
// a kept cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/name_binding.h"
#include "sql_connection.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

class DmlKeptCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = std::make_unique<TSQLConnection>(dir_.File("kept.vlm"), true, "kept", false);
  }
  void TearDown() override { connection_.reset(); }
  void Exec(const std::string& sql) { connection_->Exec(sql); }
  std::vector<std::string> Rows(const std::string& sql) { return connection_->Rows(sql); }

  TempDir dir_;
  std::unique_ptr<TSQLConnection> connection_;
};

TEST_F(DmlKeptCursorTest, RolledBackAndFailedStatementsLeaveNothingBehind) {
  Exec("CREATE TABLE t (a INTEGER, b STRING(10))");
  Exec("START TRANSACTION");
  Exec("INSERT INTO t (a, b) VALUES (1, 'one')");
  Exec("UPDATE t SET b = 'uno' WHERE a = 1");
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("SELECT a, b FROM t"), std::vector<std::string>{});

  Exec("START TRANSACTION");
  Exec("INSERT INTO t (a, b) VALUES (2, 'two')");
  EXPECT_EQ(NativeErrorOf([&] { Exec("INSERT INTO t (nosuch) VALUES (9)"); }),
            kVLMErrColumnNotFound);
  Exec("INSERT INTO t (a, b) VALUES (3, 'three')");
  Exec("DELETE FROM t WHERE a = 2");
  Exec("COMMIT");
  EXPECT_EQ(Rows("SELECT a, b FROM t"), std::vector<std::string>{"3|three"});

  // A rollback through the connection, with a new transaction begun before the next statement.
  Exec("START TRANSACTION");
  Exec("INSERT INTO t (a, b) VALUES (4, 'four')");
  connection_->Database().Rollback();
  connection_->Database().StartTransaction();
  Exec("UPDATE t SET b = 'tres' WHERE a = 3");
  Exec("INSERT INTO t (a, b) VALUES (5, 'five')");
  connection_->Database().Commit(false);
  EXPECT_EQ(Rows("SELECT a, b FROM t ORDER BY a"), (std::vector<std::string>{"3|tres", "5|five"}));
}

TEST_F(DmlKeptCursorTest, RecreatedTableIsWrittenWithItsNewFields) {
  Exec("CREATE TABLE t (a INTEGER, b STRING(10))");
  Exec("START TRANSACTION");
  Exec("INSERT INTO t (a, b) VALUES (1, 'one')");
  Exec("COMMIT");
  Exec("DROP TABLE t");
  Exec("CREATE TABLE t (c STRING(20), d INTEGER, e INTEGER)");
  Exec("START TRANSACTION");
  Exec("INSERT INTO t (c, d, e) VALUES ('x', 5, 6)");
  EXPECT_EQ(NativeErrorOf([&] { Exec("INSERT INTO t (a) VALUES (1)"); }), kVLMErrColumnNotFound);
  Exec("UPDATE t SET e = e + d");
  Exec("COMMIT");
  EXPECT_EQ(Rows("SELECT c, d, e FROM t"), std::vector<std::string>{"x|5|11"});
}

// Expressions of a kept cursor's statements are bound against the table's fields under the
// statement's own alias or name, and against the fields as they are after the table changed.
TEST_F(DmlKeptCursorTest, EachStatementBindsItsOwnQualifierAndTheCurrentFields) {
  Exec("CREATE TABLE t (a INTEGER, b STRING(10))");
  Exec("INSERT INTO t (a, b) VALUES (1, 'one')");
  Exec("START TRANSACTION");
  Exec("UPDATE t SET b = 'x' WHERE t.a = 1");
  Exec("UPDATE t AS u SET b = u.b || 'y' WHERE u.a = 1");
  EXPECT_EQ(NativeErrorOf([&] { Exec("UPDATE t SET b = 'z' WHERE u.a = 1"); }),
            kVLMErrSqlFieldNotFound);
  EXPECT_EQ(NativeErrorOf([&] { Exec("DELETE FROM t AS v WHERE t.a = 1"); }),
            kVLMErrSqlFieldNotFound);
  Exec("UPDATE t SET b = t.b || 'w' WHERE a = 1");
  Exec("COMMIT");
  EXPECT_EQ(Rows("SELECT a, b FROM t"), std::vector<std::string>{"1|xyw"});

  Exec("START TRANSACTION");
  Exec("UPDATE t SET b = 'p' WHERE a = 1");
  Exec("COMMIT");
  Exec("ALTER TABLE t ADD c INTEGER");
  Exec("START TRANSACTION");
  Exec("UPDATE t SET c = a + 41 WHERE a = 1");
  Exec("COMMIT");
  EXPECT_EQ(Rows("SELECT a, b, c FROM t"), std::vector<std::string>{"1|p|42"});
}

}  // namespace
}  // namespace vlm::test
