// A statement processor keeps the target cursor of its data statements open between the
// statements of a transaction: what was rolled back, failed or redefined must not show through
// a kept cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vlm::test
