// Table and record locks of cursors in multi-user mode, and catching up with what other
// connections committed before a table is changed.
#include "engine/tables/table_lock.h"

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "engine/file/disk_database_data.h"
#include "engine/file/exception.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"

namespace vlm {
namespace {

// When testTries is above zero, Tries returns the two test values instead of the caller's own
// count and pause; zero, the starting value, leaves every default in force.
std::atomic<int> testTries{0};
std::atomic<int> testPauseMs{0};

// Null when the table's store is not a disk store. LocksPage and LocksFile dereference the result
// unchecked, so they are reached only after VLMLockingDatabase has returned a database, which
// needs a disk store.
TVLMDiskTableStore* DiskStore(TVLMTableData& table) {
  return dynamic_cast<TVLMDiskTableStore*>(&table.Store());
}

// The first page of the table's locks file names that file. The database looks up the file by it,
// and TVLMDropLock forgets the file by it.
int32_t LocksPage(TVLMTableData& table) {
  return DiskStore(table)->Storage().LocksFile().File().FirstPage();
}

TVLMTableLocksFile& LocksFile(TVLMDiskDatabaseData& db, TVLMTableData& table) {
  return db.TableLocksFile(LocksPage(table));
}

TVLMTableLockTries Tries(int tries, int pauseMs) {
  if (testTries.load() > 0) return {testTries.load(), testPauseMs.load()};
  return {tries, pauseMs};
}

}  // namespace

// 900 tries with 100 ms pauses for edits, 2250 tries with 40 ms pauses for posting. Both add up to
// 90,000 ms of pauses, but posting polls more often.
TVLMTableLockTries VLMEditLockTries() {
  return Tries(900, 100);
}

TVLMTableLockTries VLMPostLockTries() {
  return Tries(2250, 40);
}

// The pause is stored before the count. Tries reads the count first, so a count above zero is seen
// together with its pause.
void SetTableLockTriesForTests(TVLMTableLockTries tries) {
  testPauseMs = tries.PauseMs;
  testTries = tries.Tries;
}

// Null means no locking is done here: the store is not on disk, the database is single-user, or
// the database is open exclusively. Every function below then returns at once with success or
// status 0.
TVLMDiskDatabaseData* VLMLockingDatabase(TVLMTableData& table) {
  TVLMDiskTableStore* store = DiskStore(table);
  if (store == nullptr) return nullptr;
  TVLMDiskDatabaseData& db = store->Storage().Database();
  if (!db.MultiUser() || db.Exclusive()) return nullptr;
  return &db;
}

// A nonzero OpenType means the cursor already holds its open lock, so a second call takes nothing.
// On failure, the cursor's entry is dropped unless an edit lock is still recorded under it.
void VLMLockTableOpen(TVLMTableData& table, int32_t session, const void* cursor, bool exclusive) {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return;
  TVLMCursorLocks::Held& held = table.CursorLocks().Of(cursor);
  if (held.OpenType != 0) return;
  const int type = exclusive ? kVLMTableLockExclusive : kVLMTableLockOpen;
  // One try: opening does not wait for another user to let go of the table.
  if (!db->Locks().LockTable(session, LocksFile(*db, table), type, 1, 0)) {
    if (!held.Editing) table.CursorLocks().Forget(cursor);
    if (exclusive)
      throw EVLMException(
          20208,
          "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
          {table.TableName()});
    throw EVLMException(20209, "Cannot open table '%s'. Table is locked", {table.TableName()});
  }
  held.OpenType = type;
}

// The edit lock is released first, then the open type is read and the entry forgotten before the
// table lock is let go. Errors are swallowed, since the function is noexcept.
void VLMUnlockCursor(TVLMTableData& table, int32_t session, const void* cursor) noexcept {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return;
  VLMUnlockEdit(table, session, cursor);
  const int type = table.CursorLocks().Of(cursor).OpenType;
  table.CursorLocks().Forget(cursor);
  if (type == 0) return;
  try {
    db->Locks().UnlockTable(session, LocksFile(*db, table), type);
  } catch (...) {
  }
}

// Returns 0 when the lock is taken, or when it is already held on this same record; moving to
// another record releases the previous edit first. The table's edit lock comes before the record
// lock. When the record lock fails, the table lock is handed back, so a failure leaves nothing
// held.
int32_t VLMLockForEdit(TVLMTableData& table, int32_t session, const void* cursor,
                       const TVLMRecordId& record, TVLMTableLockTries tries) {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return 0;
  TVLMCursorLocks::Held& held = table.CursorLocks().Of(cursor);
  if (held.Editing) {
    if (held.Record == record) return 0;
    VLMUnlockEdit(table, session, cursor);
  }
  TVLMTableLocksFile& file = LocksFile(*db, table);
  // The edit lock waits for sessions that have changes of the table in flight, so the record
  // read next is a committed one.
  if (!db->Locks().LockTable(session, file, kVLMTableLockEdit, tries.Tries, tries.PauseMs))
    return kVLMStatusTableLocked;
  if (!db->Locks().LockRecord(session, file, record, tries.Tries, tries.PauseMs)) {
    try {
      db->Locks().UnlockTable(session, file, kVLMTableLockEdit);
    } catch (...) {
    }
    return kVLMStatusRecordLocked;
  }
  TVLMCursorLocks::Held& now = table.CursorLocks().Of(cursor);
  now.Editing = true;
  now.Record = record;
  return 0;
}

// True only with a locking database and when the cursor's edit lock is on exactly this record.
bool VLMEditLocked(TVLMTableData& table, const void* cursor, const TVLMRecordId& record) {
  if (VLMLockingDatabase(table) == nullptr) return false;
  const TVLMCursorLocks::Held& held = table.CursorLocks().Of(cursor);
  return held.Editing && held.Record == record;
}

// Editing is cleared before unlocking, so a throwing unlock cannot leave the cursor marked as
// editing. The inner try lets the table's edit lock go even when the record unlock fails.
void VLMUnlockEdit(TVLMTableData& table, int32_t session, const void* cursor) noexcept {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return;
  TVLMCursorLocks::Held& held = table.CursorLocks().Of(cursor);
  if (!held.Editing) return;
  held.Editing = false;
  try {
    TVLMTableLocksFile& file = LocksFile(*db, table);
    try {
      db->Locks().UnlockRecord(session, file, held.Record);
    } catch (...) {
    }
    db->Locks().UnlockTable(session, file, kVLMTableLockEdit);
  } catch (...) {
  }
}

// Returns true without locking anything when there is no locking database.
bool VLMLockRecord(TVLMTableData& table, int32_t session, const TVLMRecordId& record,
                   TVLMTableLockTries tries) {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return true;
  return db->Locks().LockRecord(session, LocksFile(*db, table), record, tries.Tries, tries.PauseMs);
}

void VLMUnlockRecord(TVLMTableData& table, int32_t session, const TVLMRecordId& record) noexcept {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return;
  try {
    db->Locks().UnlockRecord(session, LocksFile(*db, table), record);
  } catch (...) {
  }
}

// A session that already holds the table's update lock skips both the wait and the catch-up. If
// catching up throws, the lock just taken is released through ReleaseUpdateLocks(session) before
// the error goes on.
bool VLMLockForUpdate(TVLMTableData& table, int32_t session, TVLMTableLockTries tries,
                      bool writerIgnoresEditors) {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return true;
  const int32_t locksPage = LocksPage(table);
  if (db->HoldsUpdateLock(session, locksPage)) return true;
  if (!db->TakeUpdateLock(session, locksPage, tries.Tries, tries.PauseMs, writerIgnoresEditors))
    return false;
  try {
    std::lock_guard<std::recursive_mutex> lock(table.Database().Lock());
    VLMCatchUpWithFile(table, session);
  } catch (...) {
    db->ReleaseUpdateLocks(session);
    throw;
  }
  return true;
}

void VLMReleaseUpdateLocks(TVLMTableData& table, int32_t session) noexcept {
  if (TVLMDiskDatabaseData* db = VLMLockingDatabase(table)) db->ReleaseUpdateLocks(session);
}

// Status 0 keeps the edit lock. Any nonzero status, or any exception, releases it. The stored
// record is read again after catching up and compared with the caller's copy: a failed read gives
// kVLMStatusRereadFailed, a difference gives kVLMStatusChanged. Blobs of the stored copy are freed
// in both cases.
int32_t VLMBeginEdit(TVLMTableData& table, int32_t session, const void* cursor,
                     const TVLMRecordId& record, const uint8_t* memoryRecord) {
  if (VLMLockingDatabase(table) == nullptr) return 0;
  int32_t status = VLMLockForEdit(table, session, cursor, record, VLMEditLockTries());
  if (status != 0) return status;
  try {
    std::lock_guard<std::recursive_mutex> lock(table.Database().Lock());
    VLMCatchUpWithFile(table, session);
    const TVLMFieldDefs& fields = table.Fields();
    const size_t length = static_cast<size_t>(fields.MemoryRecordLength());
    std::vector<uint8_t> stored(length);
    if (!table.Store().ReadRecord(session, record, stored.data()))
      status = kVLMStatusRereadFailed;
    else if (!VLMRecordsEqual(fields, std::span<const uint8_t>(stored),
                              std::span<const uint8_t>(memoryRecord, length)))
      status = kVLMStatusChanged;
    if (auto* blobs = table.Store().Blobs()) blobs->FreeRecord(stored.data());
  } catch (...) {
    VLMUnlockEdit(table, session, cursor);
    throw;
  }
  if (status != 0) VLMUnlockEdit(table, session, cursor);
  return status;
}

// With no locking database, db_ stays null: every For* method returns 0 and the destructor does
// nothing. locksPage_ is set only when db_ is set.
TVLMChangeLocks::TVLMChangeLocks(TVLMTableData& table, int32_t session, const void* cursor,
                                 bool autoCommit)
    : table_(&table),
      db_(VLMLockingDatabase(table)),
      session_(session),
      cursor_(cursor),
      autoCommit_(autoCommit) {
  if (db_ != nullptr) locksPage_ = LocksPage(table);
}

// Release order: the edit lock, if ForUpdate asked for it; then the record lock taken through
// LockRecord; then, in autoCommit mode, the session's update locks.
TVLMChangeLocks::~TVLMChangeLocks() {
  if (db_ == nullptr) return;
  if (endEdit_) VLMUnlockEdit(*table_, session_, cursor_);
  if (recordLocked_) {
    try {
      db_->Locks().UnlockRecord(session_, db_->TableLocksFile(locksPage_), record_);
    } catch (...) {
    }
  }
  if (autoCommit_) db_->ReleaseUpdateLocks(session_);
}

bool TVLMChangeLocks::LockRecord(const TVLMRecordId& record, TVLMTableLockTries tries) {
  if (!db_->Locks().LockRecord(session_, db_->TableLocksFile(locksPage_), record, tries.Tries,
                               tries.PauseMs))
    return false;
  recordLocked_ = true;
  record_ = record;
  return true;
}

// An insert touches no existing record, so only the table's update lock is taken, with the posting
// tries.
int32_t TVLMChangeLocks::ForInsert() {
  if (db_ == nullptr) return 0;
  return VLMLockForUpdate(*table_, session_, VLMPostLockTries()) ? 0 : kVLMStatusTableLocked;
}

// endEdit_ is set before either lock is tried, so the destructor ends the edit even when this
// returns a failure status. A record the cursor already edit-locks needs no second record lock.
int32_t TVLMChangeLocks::ForUpdate(const TVLMRecordId& record) {
  if (db_ == nullptr) return 0;
  // Posting ends the edit, whatever the outcome.
  endEdit_ = true;
  if (!VLMEditLocked(*table_, cursor_, record) && !LockRecord(record, VLMPostLockTries()))
    return kVLMStatusRecordLocked;
  return VLMLockForUpdate(*table_, session_, VLMPostLockTries()) ? 0 : kVLMStatusTableLocked;
}

// Both locks use the edit tries, 900 tries at 100 ms each, rather than the posting tries.
int32_t TVLMChangeLocks::ForDelete(const TVLMRecordId& record) {
  if (db_ == nullptr) return 0;
  // Deleting a record being edited ends the edit first. The record lock comes before the
  // table's: a session waiting for a record never keeps the record's editor from posting.
  VLMUnlockEdit(*table_, session_, cursor_);
  if (!LockRecord(record, VLMEditLockTries())) return kVLMStatusRecordLocked;
  return VLMLockForUpdate(*table_, session_, VLMEditLockTries()) ? 0 : kVLMStatusTableLocked;
}

// Passes false for writerIgnoresEditors, where the other methods leave the default.
int32_t TVLMChangeLocks::ForEmpty() {
  if (db_ == nullptr) return 0;
  return VLMLockForUpdate(*table_, session_, VLMEditLockTries(), false) ? 0 : kVLMStatusTableLocked;
}

// One try for the exclusive lock. When it fails, the constructor throws, so the destructor never
// runs and no lock that was not taken is released.
TVLMDropLock::TVLMDropLock(TVLMTableData& table, int32_t session)
    : db_(VLMLockingDatabase(table)), session_(session) {
  if (db_ == nullptr) return;
  locksPage_ = LocksPage(table);
  if (!db_->Locks().LockTable(session, db_->TableLocksFile(locksPage_), kVLMTableLockExclusive, 1,
                              0))
    throw EVLMException(
        20208,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
        {table.TableName()});
}

// Each step has its own try, so a failing unlock does not keep the locks file from being
// forgotten.
TVLMDropLock::~TVLMDropLock() {
  if (db_ == nullptr) return;
  try {
    db_->Locks().UnlockTable(session_, db_->TableLocksFile(locksPage_), kVLMTableLockExclusive);
  } catch (...) {
  }
  try {
    // Its pages may belong to another structure from now on.
    db_->ForgetTableLocksFile(locksPage_);
  } catch (...) {
  }
}

// pages.CatchUpWithFile runs first. When the table's recorded counter already equals the cache
// counter, the header data is current and nothing else is done. Otherwise the header data is read
// again, index versions rise, and every open cursor drops its cached state.
void VLMCatchUpWithFile(TVLMTableData& table, int32_t session) {
  TVLMDiskDatabaseData* db = VLMLockingDatabase(table);
  if (db == nullptr) return;
  TVLMDiskPageManager& pages = db->Pages();
  pages.CatchUpWithFile();
  // The header data in memory belongs to the state of the file it was read in; the session's own
  // uncommitted changes are never lost here, since they sit in its dirty pages and reading the
  // header data in the session reads those.
  const int32_t counter = pages.CacheCounter();
  if (table.HeaderDataCounter() == counter) return;
  try {
    table.AfterRollback(session);
  } catch (const EVLMException& e) {
    // Another session of this process has uncommitted changes of the table: what this process
    // keeps in memory is then its latest state, and that session holds the update lock.
    if (e.NativeError() == 20090) return;
    throw;
  }
  // The counter is stored only after the reread and the cursor resets. An exception thrown earlier
  // leaves the old value, and a later call repeats the catch-up.
  for (TVLMLocalCursor* cursor : table.Cursors()) cursor->ForgetCachedState();
  table.HeaderDataCounter() = counter;
}

}  // namespace vlm
