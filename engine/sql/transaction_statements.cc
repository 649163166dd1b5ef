// The transaction statements: their few words are checked, then the connection's call runs.
#include "engine/sql/transaction_statements.h"

#include "engine/file/exception.h"
#include "engine/sql/select_parser.h"
#include "engine/tables/database_data.h"

namespace vlm {

namespace {

bool IsWord(const TToken& t, uint16_t rw) {
  return t.Kind == tktReservedWord && t.ReservedWord == rw;
}

bool InTransaction(const TVLMCursorSession& session) {
  return session.InTransaction && session.InTransaction();
}

[[noreturn]] void RaiseNotInTransaction() {
  throw EVLMException(kVLMErrNotInTransaction,
                      "Database is not in transaction. Cannot perform operation");
}

void RequireTransactions(const TVLMSQLTransactions& transactions) {
  if (!transactions.Available())
    throw EVLMException(kVLMErrNoTransactions,
                        "Transactions are not available for this statement's database");
}

}  // namespace

bool VLMRunTransactionStatement(const TSQLCommand& command, const TVLMCursorSession& session,
                                const TVLMSQLTransactions& transactions) {
  const int32_t count =
      std::min<int32_t>(command.TokenCount, static_cast<int32_t>(command.Tokens.size()));
  if (count == 0) return false;
  const TToken& first = command.Tokens[0];
  if (IsWord(first, rwSTART)) {
    if (count < 2)
      throw EVLMException(kVLMErrUnexpectedEnd,
                          "Unexpected end of SQL command found at line %d, column %d",
                          {first.Line, first.Column});
    const TToken& second = command.Tokens[1];
    if (!IsWord(second, rwTRANSACTION))
      throw EVLMException(kVLMErrTokenExpected,
                          "Token '%s' expected, but '%s' found at line %d, column %d",
                          {"TRANSACTION", second.Text, second.Line, second.Column});
    if (InTransaction(session)) throw EDatabaseError("Database already in transaction");
    RequireTransactions(transactions);
    transactions.StartTransaction();
    return true;
  }
  if (IsWord(first, rwCOMMIT)) {
    // Words after COMMIT (WORK and the like) are read and ignored; FLUSH forces the changes to
    // the file.
    bool flush = false;
    for (int32_t i = 1; i < count; ++i)
      if (IsWord(command.Tokens[static_cast<size_t>(i)], rwFLUSH)) flush = true;
    if (!InTransaction(session) || !transactions.Available()) RaiseNotInTransaction();
    transactions.Commit(flush);
    return true;
  }
  if (IsWord(first, rwROLLBACK)) {
    if (!InTransaction(session) || !transactions.Available()) RaiseNotInTransaction();
    transactions.Rollback();
    // Open tables drop what they remember of the discarded changes (counts, counters, cached
    // positions). A connection's rollback tells them already; transaction calls of another
    // kind may not.
    if (session.Database) session.Database->ForgetSessionChanges(session.SessionId);
    return true;
  }
  return false;
}

TVLMSQLTransactions VLMConnectionTransactions(TVLMDatabase& connection) {
  TVLMDatabase* db = &connection;
  return {[db] { db->StartTransaction(); }, [db](bool forceFlush) { db->Commit(forceFlush); },
          [db] { db->Rollback(); }};
}

}  // namespace vlm
