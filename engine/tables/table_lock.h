// Table and record locks of cursors in multi-user mode.
//
// Several processes (or several connections of one process) may work on one file. A table open
// on a cursor carries an open lock (or an exclusive one); a record being edited carries an edit
// lock on its table and a record lock; a session that changes a table takes its update lock and
// keeps it until its changes are committed or rolled back, so writers of one table take turns and
// nobody commits over a change of another. Whoever takes an update lock first catches up with
// the file: when another connection committed meanwhile, cached pages and the table's header data
// are read again before anything is changed.
//
// In single-user mode, on exclusive files and on tables that do not live in a database file every
// lock is granted at once.
//
// REQUIRES: locks are waited for without the database lock held, so that other connections of
// this process can finish and let go of theirs meanwhile.
#pragma once

#include <cstdint>
#include <map>

#include "engine/system/record_id.h"

namespace vlm {

class TVLMDiskDatabaseData;
class TVLMTableData;

// Status codes of Edit, Post and Delete when a lock could not be had.
inline constexpr int32_t kVLMStatusRecordLocked = -12;
inline constexpr int32_t kVLMStatusTableLocked = -13;

// How often a lock is tried and the pause between tries.
struct TVLMTableLockTries {
  int Tries;
  int PauseMs;
};
// Edit and Delete; Post and BLOB streams.
TVLMTableLockTries VLMEditLockTries();
TVLMTableLockTries VLMPostLockTries();
// Tests make lock timeouts take milliseconds; {0, 0} restores the engine's waits.
void SetTableLockTriesForTests(TVLMTableLockTries tries);

// What the cursors of one table hold between calls, by cursor.
class TVLMCursorLocks {
 public:
  struct Held {
    int OpenType = 0;  // 0 none, else the open or exclusive lock type
    bool Editing = false;
    TVLMRecordId Record;  // the record under the edit lock
  };
  Held& Of(const void* cursor) { return held_[cursor]; }
  void Forget(const void* cursor) { held_.erase(cursor); }

 private:
  std::map<const void*, Held> held_;
};

// The shared state of the file whose tables lock each other, or nullptr when none is needed.
TVLMDiskDatabaseData* VLMLockingDatabase(TVLMTableData& table);

// Open (shared or exclusive) lock of a cursor: 20209 when another session holds the table
// exclusively, 20208 when an exclusive open finds the table in use elsewhere.
void VLMLockTableOpen(TVLMTableData& table, int32_t session, const void* cursor, bool exclusive);
// Releases everything the cursor holds on the table (open and edit locks); never throws.
void VLMUnlockCursor(TVLMTableData& table, int32_t session, const void* cursor) noexcept;

// Edit lock and record lock for the cursor: 0, kVLMStatusTableLocked or kVLMStatusRecordLocked.
int32_t VLMLockForEdit(TVLMTableData& table, int32_t session, const void* cursor,
                       const TVLMRecordId& record, TVLMTableLockTries tries);
bool VLMEditLocked(TVLMTableData& table, const void* cursor, const TVLMRecordId& record);
// Releases the cursor's edit and record lock, if any; never throws.
void VLMUnlockEdit(TVLMTableData& table, int32_t session, const void* cursor) noexcept;
// A record lock alone for the length of one change (Delete, Post without Edit); released with
// VLMUnlockRecord.
bool VLMLockRecord(TVLMTableData& table, int32_t session, const TVLMRecordId& record,
                   TVLMTableLockTries tries);
void VLMUnlockRecord(TVLMTableData& table, int32_t session, const TVLMRecordId& record) noexcept;

// The table's update lock for the session (kept until its changes end). False when other
// sessions kept it. When newly taken and another connection committed meanwhile, the caches are
// dropped and the table's header data read again (the caller holds nothing of the table then).
bool VLMLockForUpdate(TVLMTableData& table, int32_t session, TVLMTableLockTries tries,
                      bool writerIgnoresEditors = true);
// After the session's changes were committed or rolled back; never throws.
void VLMReleaseUpdateLocks(TVLMTableData& table, int32_t session) noexcept;

// Edit in multi-user mode: takes the edit and record locks of the cursor's current record, reads
// the record again and compares it with the cursor's memory record. 0, or -13, -12 (lock), -6
// (record gone), -4 (record changed); on failure nothing stays locked.
int32_t VLMBeginEdit(TVLMTableData& table, int32_t session, const void* cursor,
                     const TVLMRecordId& record, const uint8_t* memoryRecord);

// The locks one change of a cursor takes, let go when the change is over: the record lock and
// the cursor's edit lock at once, the session's update locks only when the change was committed
// or rolled back by itself (outside a transaction and a batch). Works on the file's state, not
// on the table data, which may be gone by then.
class TVLMChangeLocks {
 public:
  TVLMChangeLocks(TVLMTableData& table, int32_t session, const void* cursor, bool autoCommit);
  ~TVLMChangeLocks();
  TVLMChangeLocks(const TVLMChangeLocks&) = delete;
  TVLMChangeLocks& operator=(const TVLMChangeLocks&) = delete;

  // 0, or kVLMStatusTableLocked / kVLMStatusRecordLocked when a lock could not be had.
  int32_t ForInsert();
  int32_t ForUpdate(const TVLMRecordId& record);
  int32_t ForDelete(const TVLMRecordId& record);
  // Emptying waits for editors too.
  int32_t ForEmpty();

 private:
  bool LockRecord(const TVLMRecordId& record, TVLMTableLockTries tries);

  TVLMTableData* table_;
  TVLMDiskDatabaseData* db_;
  int32_t locksPage_ = -1;
  int32_t session_;
  const void* cursor_;
  bool autoCommit_;
  bool recordLocked_ = false;
  bool endEdit_ = false;
  TVLMRecordId record_;
};

// Dropping a table: no other user may have it open (20208). The exclusive lock is held while the
// object lives and the table's locks file forgotten afterwards; nothing is kept of the table data.
class TVLMDropLock {
 public:
  TVLMDropLock(TVLMTableData& table, int32_t session);
  ~TVLMDropLock();
  TVLMDropLock(const TVLMDropLock&) = delete;
  TVLMDropLock& operator=(const TVLMDropLock&) = delete;

 private:
  TVLMDiskDatabaseData* db_;
  int32_t locksPage_ = -1;
  int32_t session_;
};

// Reads what another connection committed: when the file changed since the cache was current,
// clean pages are dropped and the table's header data read again. REQUIRES: the database lock.
void VLMCatchUpWithFile(TVLMTableData& table, int32_t session);

}  // namespace vlm
