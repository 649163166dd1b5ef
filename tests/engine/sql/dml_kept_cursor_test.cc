// A statement processor keeps the target cursor of its data statements open between the
// statements of a transaction: what was rolled back, failed or redefined must not show through
// a kept cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/row_set.h"
#include "engine/sql/sql_processor.h"
#include "engine/tables/disk_table_provider.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

class DmlKeptCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.SetDatabaseName("kept");
    db_.SetDatabaseFileName(dir_.File("kept.vlm"));
    db_.SetPassword("pw");
    db_.SetCryptoAlgorithm(1);
    db_.SetSilentMode(true);
    db_.CreateDatabase();
    db_.Open();
    engine_ = VLMTableEngineFor(db_.SessionObject()->Data());
    TVLMCursorSession session;
    session.SessionId = db_.SessionObject()->SessionId();
    session.Database = engine_.get();
    TVLMDatabase* db = &db_;
    session.InTransaction = [db] { return db->InTransaction(); };
    processor_ = std::make_unique<TVLMSQLProcessor>(session);
    processor_->SetTransactions({[db] { db->StartTransaction(); },
                                 [db](bool flush) { db->Commit(flush); },
                                 [db] { db->Rollback(); }});
  }
  void TearDown() override {
    processor_.reset();
    engine_.reset();
    if (db_.InTransaction()) db_.Rollback();
    db_.Close();
  }
  // One statement per run, as a caller feeding statements one by one does.
  void Exec(const std::string& sql) {
    processor_->SetSQL(sql);
    processor_->Run();
  }
  // The rows of a query, values joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    processor_->SetSQL(sql);
    TVLMSelectResult result = processor_->Run();
    std::vector<std::string> lines;
    if (!result.Rows) return lines;
    for (int64_t r = 0; r < result.Rows->RowCount(); ++r) {
      std::string line;
      for (int32_t c = 0; c < result.Rows->ColumnCount(); ++c) {
        const TVLMVariant value = result.Rows->Value(r, c);
        line += (c ? "|" : "") + (value.IsNull() ? std::string("NULL") : value.AsString());
      }
      lines.push_back(line);
    }
    return lines;
  }

  TempDir dir_;
  TVLMDatabase db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::unique_ptr<TVLMSQLProcessor> processor_;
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
  db_.Rollback();
  db_.StartTransaction();
  Exec("UPDATE t SET b = 'tres' WHERE a = 3");
  Exec("INSERT INTO t (a, b) VALUES (5, 'five')");
  db_.Commit(false);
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
