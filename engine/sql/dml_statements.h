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
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/token.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_lock.h"

namespace vlm {

class TVLMRowSet;

// Target cursors kept open between the statements of one transaction, so that a run of
// statements on one table does not reopen it (rereading its definition) every time. Only
// cursors of statements that succeeded inside a transaction are kept; the owner drops them
// when definitions may change, when the transaction ends and before the session goes.
class TVLMDMLCursors {
 public:
  // A kept cursor, with the columns its statements' expressions were bound against (the
  // table's fields under `Qualifier`), when a statement made them.
  struct TEntry {
    std::unique_ptr<TVLMLocalCursor> Cursor;
    std::unique_ptr<TVLMRowSet> Shape;
    std::string Qualifier;
    TEntry();
    TEntry(TEntry&&) noexcept;
    TEntry& operator=(TEntry&&) noexcept;
    ~TEntry();
  };

  TVLMDMLCursors() = default;
  ~TVLMDMLCursors();
  TVLMDMLCursors(const TVLMDMLCursors&) = delete;
  TVLMDMLCursors& operator=(const TVLMDMLCursors&) = delete;

  // The kept cursor of `table`, taken out of the keeping; an empty entry when there is none.
  TEntry Take(const std::string& table);
  void Keep(TEntry entry);
  // Closes every kept cursor.
  void Clear();
  bool Empty() const { return cursors_.empty(); }

 private:
  std::vector<TEntry> cursors_;
};

// "Table is locked": UPDATE and DELETE, and INSERT ... SELECT, that could not lock their table
// for writing before they started.
inline constexpr int32_t kVLMErrTableLockedForChange = 20223;
inline constexpr int32_t kVLMErrTableLockedForInsert = 20224;

// How often a statement outside a transaction tries to lock its table for writing, and the
// pause between tries (1125 tries, 80 ms apart, unless set). Tries <= 0 restores that.
TVLMTableLockTries VLMStatementLockTries();
void VLMSetStatementLockTries(TVLMTableLockTries tries);

// Runs an INSERT, UPDATE or DELETE statement and adds the records it inserted, changed or
// deleted to `rows`; false when the statement is of another kind.
bool VLMRunDataStatement(const TSQLCommand& command, const TVLMCursorSession& session,
                         const TVLMSQLTransactions& transactions, int64_t& rows,
                         TVLMDMLCursors* kept = nullptr);

}  // namespace vlm
