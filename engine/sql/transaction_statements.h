// START TRANSACTION, COMMIT [WORK] [FLUSH] and ROLLBACK, and the connection's transaction calls
// the statements run through.
//
// The statement layer sits below the connection, so a query hands its connection's calls in as
// TVLMSQLTransactions (VLMConnectionTransactions makes them for a connection); without them no
// transaction can be started and COMMIT or ROLLBACK find none.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/file/database.h"
#include "engine/sql/token.h"
#include "engine/tables/cursor.h"

namespace vlm {

// "Database is not in transaction. Cannot perform operation".
inline constexpr int32_t kVLMErrNotInTransaction = 20229;
// "Transactions are not available for this statement's database".
inline constexpr int32_t kVLMErrNoTransactions = 30597;

struct TVLMSQLTransactions {
  std::function<void()> StartTransaction;
  // The argument asks for the changes to be forced to the file.
  std::function<void(bool forceFlush)> Commit;
  std::function<void()> Rollback;
  bool Available() const { return StartTransaction && Commit && Rollback; }
};

// START TRANSACTION, COMMIT and ROLLBACK acting on `connection`, which must outlive them.
TVLMSQLTransactions VLMConnectionTransactions(TVLMDatabase& connection);

// Runs a transaction statement (its first word START, COMMIT or ROLLBACK); false when the
// statement is of another kind.
bool VLMRunTransactionStatement(const TSQLCommand& command, const TVLMCursorSession& session,
                                const TVLMSQLTransactions& transactions);

}  // namespace vlm
