// One connection to a database file with a statement processor of its own, fed one statement
// per run as a caller does, with its transactions going to the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/row_set.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"

namespace vlm::test {

class TSQLConnection {
 public:
  // Creates the file first with `create`.
  TSQLConnection(const std::string& file, bool create, const std::string& name, bool multiUser) {
    db_.SetDatabaseName(name);
    db_.SetMultiUser(multiUser);
    db_.SetDatabaseFileName(file);
    db_.SetPassword("pw");
    db_.SetCryptoAlgorithm(1);
    db_.SetSilentMode(true);
    if (create) db_.CreateDatabase();
    db_.Open();
    engine_ = VLMTableEngineFor(db_.SessionObject()->Data());
    processor_ = std::make_unique<TVLMSQLProcessor>(VLMConnectionSession(db_, *engine_));
    processor_->SetTransactions(VLMConnectionTransactions(db_));
  }
  ~TSQLConnection() {
    processor_.reset();
    engine_.reset();
    if (db_.InTransaction()) db_.Rollback();
    db_.Close();
  }
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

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
  TVLMSQLProcessor& Processor() { return *processor_; }
  TVLMDatabase& Database() { return db_; }

 private:
  TVLMDatabase db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::unique_ptr<TVLMSQLProcessor> processor_;
};

}  // namespace vlm::test
