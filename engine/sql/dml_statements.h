// Running INSERT, UPDATE and DELETE on a table of the statement's database.
//
// A statement changes all of its records or none: outside a transaction its changes are kept
// back and committed together when the last record is done (and rolled back on a failure);
// inside a transaction each change is remembered and undone, newest first, when a later one
// fails, so the transaction keeps what its earlier statements did. UPDATE and DELETE find
// every qualifying record before they change the first, so a record is changed once even when
// its new values move it further along the scan.
#pragma once

#include <cstdint>

#include "engine/sql/token.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/cursor.h"

namespace vlm {

// Runs an INSERT, UPDATE or DELETE statement and adds the records it inserted, changed or
// deleted to `rows`; false when the statement is of another kind.
bool VLMRunDataStatement(const TSQLCommand& command, const TVLMCursorSession& session,
                         const TVLMSQLTransactions& transactions, int64_t& rows);

}  // namespace vlm
