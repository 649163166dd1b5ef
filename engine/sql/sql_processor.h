// TVLMSQLProcessor: runs an SQL script (statements separated by ";") for a query component.
//
// Each statement is parsed and run in turn, so a parse error stops the script before the
// failing statement while the statements before it have run. The rows each statement touches
// are summed; the result of the last statement that yields one is handed back. SELECT (with
// its set operations) is built here; INSERT, UPDATE and DELETE run in dml_statements, the
// transaction statements in transaction_statements; statements not built yet are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/dml_statements.h"
#include "engine/sql/lexer.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/cursor.h"

namespace vlm {

inline constexpr int32_t kVLMErrBlankScript = 30145;
inline constexpr int32_t kVLMErrBlankStatement = 30146;
inline constexpr int32_t kVLMErrSQLTokenExpected = 30153;
inline constexpr int32_t kVLMErrSQLWordExpected = 30154;
inline constexpr int32_t kVLMErrObjectTypeExpected = 30155;

class TVLMSQLProcessor {
 public:
  explicit TVLMSQLProcessor(TVLMCursorSession session);

  void SetSQL(std::string_view text) { sql_ = text; }
  const std::string& SQL() const { return sql_; }
  TVLMSQLParams& Params() { return params_; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool live) { requestLive_ = live; }
  // The connection's transaction calls, for START TRANSACTION, COMMIT and ROLLBACK.
  void SetTransactions(TVLMSQLTransactions transactions) {
    transactions_ = std::move(transactions);
  }
  // The session whose connections database names in statements (db.table) refer to.
  void SetSessionName(std::string name) { sessionName_ = std::move(name); }

  // Runs the script; the last result, or an empty result (no rows, no cursor) when the last
  // statement yields none.
  TVLMSelectResult Run();
  // Closes the tables kept open between the statements of a transaction; the owner calls it
  // when the transaction ends through the connection rather than through a statement.
  void TransactionEnded() { keptCursors_.Clear(); }
  int64_t RowsAffected() const { return rowsAffected_; }
  bool ResultReadOnly() const { return resultReadOnly_; }

 private:
  TVLMCursorSession session_;
  std::string sql_;
  TVLMSQLParams params_;
  bool requestLive_ = false;
  TVLMSQLTransactions transactions_;
  // Lexes each script in turn, keeping the room of the last one's tokens.
  TVLMLexer lexer_;
  std::string sessionName_ = "Default";
  int64_t rowsAffected_ = 0;
  bool resultReadOnly_ = true;
  // Declared last so that its cursors close before anything else of the processor goes.
  TVLMDMLCursors keptCursors_;
};

}  // namespace vlm
