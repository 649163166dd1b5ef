// A cursor on a table of this process: navigation, conditions, record numbers, Post and Delete.
#include "engine/tables/local_cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/file/exception.h"
#include "engine/tables/autoinc.h"
#include "engine/tables/constraint_check.h"
#include "engine/tables/database_data.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"
#include "engine/tables/table_lock.h"

namespace vlm {

namespace {

// Put in the trailing byte of buffer_ by Post after an insert. SetCurrent writes 0 there, so only
// a record placed by the insert path carries this mark.
constexpr uint8_t kBookmarkInserted = 3;
// Closed read streams a cursor keeps for reuse.
constexpr size_t kSpareReadStreams = 4;

// Builds the per-column lengths for CompareRecords: -1 for a column that takes part and 0 for one
// left out, as in the group builder. For example, 3 columns with fieldCount 1 give {-1, 0, 0}. A
// fieldCount of 0 or less, or one at or past the column count, compares every column.
std::vector<int32_t> CompareLengths(size_t columns, int32_t fieldCount) {
  std::vector<int32_t> lengths(columns, -1);
  if (fieldCount > 0)
    for (size_t i = static_cast<size_t>(fieldCount); i < columns; ++i) lengths[i] = 0;
  return lengths;
}

}  // namespace

// Every other method dereferences session_.Database without a check, so a session without a
// database is refused here, once.
TVLMLocalCursor::TVLMLocalCursor(TVLMCursorSession session) : TVLMCursor(std::move(session)) {
  if (session_.Database == nullptr) throw EDatabaseError("Nil pointer occured");
}

// CloseTable can throw (locks, release). A destructor that lets an exception out would terminate
// the program, so errors are dropped here.
TVLMLocalCursor::~TVLMLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
  }
}

// Each path through Table() on a closed cursor raises 10028 instead of dereferencing a null table.
TVLMTableData& TVLMLocalCursor::Table() {
  if (table_ == nullptr)
    throw EVLMException(10028, "Table not found, table name = %s", {tableName_});
  return *table_;
}

// Changes commit or roll back on their own only outside a batch and when the session either has no
// transaction callback or reports no open transaction.
bool TVLMLocalCursor::AutoCommit() const {
  return !batch_ && !(session_.InTransaction && session_.InTransaction());
}

// ---- Tables -------------------------------------------------------------------------------

void TVLMLocalCursor::CreateTable(const TVLMFieldDefs& fields, const TVLMIndexDefs& indexes,
                                  const TVLMConstraintDefs& constraints) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // An empty field list is refused before any definition work or any change to an existing table.
  if (fields.Count() == 0)
    throw EVLMException(20128, "Error creating table - no fields were specified");
  TVLMTableDefinition definition;
  definition.Fields.Assign(fields);
  definition.Indexes = indexes;
  definition.Constraints = constraints;
  // The new definitions are checked before an existing table of this name goes.
  definition.Fields.ComputeLayout();
  // DeleteTable raises if another cursor of this process has the table open; in that case nothing
  // is created. It also closes this cursor if it was open.
  if (db.TableExists(tableName_)) DeleteTable();
  db.Provider().CreateTable(tableName_, definition);
}

void TVLMLocalCursor::DeleteTable() {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // Only an existing table can be deleted; a missing one raises 20132 before any lock is taken.
  if (!db.TableExists(tableName_)) throw EVLMException(20132, "Table '%s' not found", {tableName_});
  // When the table is open in this process, any cursor other than this one blocks the drop.
  TVLMTableData* open = db.FindOpenTable(tableName_);
  if (open != nullptr) {
    for (TVLMLocalCursor* cursor : open->Cursors())
      if (cursor != this)
        throw EVLMException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                            {tableName_});
    // The session forgets the autoinc values of the table's fields.
    TVLMSequenceValues& values = db.SequenceValues(Session());
    // Sequence values are keyed by each field's ObjectID, so every field of the table is erased
    // from this session's map.
    for (int32_t i = 0; i < open->Fields().Count(); ++i) values.erase(open->Fields()[i].ObjectID());
  }
  // Other users must not have it open either.
  std::optional<TVLMDropLock> dropLock;
  // With other users on the file, the table is opened only to take a drop lock. Each path calls
  // ReleaseTable once to balance FindOrOpenTable, while dropLock stays held until the function
  // returns, across DropTable.
  if (db.MultiUser()) {
    TVLMTableData& table = db.FindOrOpenTable(Session(), tableName_);
    try {
      dropLock.emplace(table, Session());
    } catch (...) {
      db.ReleaseTable(table);
      throw;
    }
    db.ReleaseTable(table);
  }
  // This cursor's own hold on the table is let go before the provider drops it.
  if (open_) CloseTable();
  db.Provider().DropTable(Session(), tableName_);
}

void TVLMLocalCursor::EmptyTable() {
  TVLMDatabaseData& db = *session_.Database;
  // Remembers whether the cursor was open, so a table opened only for this call is closed again on
  // every exit, including each error path.
  const bool wasOpen = open_;
  {
    std::lock_guard<std::recursive_mutex> lock(db.Lock());
    if (!db.TableExists(tableName_))
      throw EVLMException(20133, "Table '%s' not found", {tableName_});
    if (!wasOpen) OpenTable();
  }
  // Other users' changes and edits of the table end first; waited for without the database lock.
  TVLMChangeLocks locks(Table(), Session(), this, AutoCommit());
  // A nonzero result means the locks were refused. The table is closed if it was opened here, and
  // 20203 is raised with no data touched.
  if (locks.ForEmpty() != 0) {
    if (!wasOpen) CloseTable();
    throw EVLMException(20203, "Cannot set table lock");
  }
  // The database lock is taken only after the change locks are granted, so waiting for other users
  // never holds it.
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  try {
    Table().Empty(Session());
    // Commits on success. On failure the catch rolls back the session before closing and
    // rethrowing, so a partly emptied table is not kept.
    if (AutoCommit()) db.CommitSession(Session());
  } catch (...) {
    if (AutoCommit()) db.RollbackSession(Session());
    if (!wasOpen) CloseTable();
    throw;
  }
  // Every derived list, bitmap and index position refers to records that are gone, so all are
  // dropped and the cursor goes to BOF.
  ConditionsChanged();
  cache_.Clear();
  bof_ = true;
  eof_ = false;
  if (!wasOpen) CloseTable();
}

void TVLMLocalCursor::RenameTable(const std::string& newName) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  if (!db.TableExists(tableName_)) throw EVLMException(20134, "Table '%s' not found", {tableName_});
  // Renaming a table to its own name is an error (30452), not a no-op.
  if (newName == tableName_)
    throw EVLMException(30452, "Cannot rename table '%s' into itself", {tableName_});
  // When VLMSameObjectName treats the new name as the same object, the existence check is skipped,
  // because TableExists would only find this table.
  if (!VLMSameObjectName(newName, tableName_) && db.TableExists(newName))
    throw EVLMException(30451, "Table %s already exists", {newName});
  // As with DeleteTable, another cursor of this process holding the table blocks the rename.
  if (TVLMTableData* open = db.FindOpenTable(tableName_)) {
    for (TVLMLocalCursor* cursor : open->Cursors())
      if (cursor != this)
        throw EVLMException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                            {tableName_});
  }
  const bool wasOpen = open_;
  // The cursor closes under the old name and reopens under the new one, so its table data, fields
  // and index name are resolved again.
  if (wasOpen) CloseTable();
  db.Provider().RenameTable(Session(), tableName_, newName);
  tableName_ = newName;
  if (wasOpen) OpenTable();
}

void TVLMLocalCursor::OpenTable(bool exclusive) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // Opening twice is a no-op. An already open cursor keeps its position and conditions.
  if (open_) return;
  // Each FindOrOpenTable must be matched by a ReleaseTable. CloseTable does this for a successful
  // open, and the catch below does it for a failed one.
  TVLMTableData& table = db.FindOrOpenTable(Session(), tableName_);
  // An exclusive open needs a table with no cursors at all. A table already opened exclusively
  // refuses every further cursor, exclusive or not.
  if (exclusive && !table.Cursors().empty())
    throw EVLMException(
        20242,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
        {tableName_});
  if (table.Exclusive())
    throw EVLMException(
        20242,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
        {tableName_});
  // If locking or reading the file's changes fails, the cursor's locks and the table reference are
  // given back before rethrowing, so nothing stays registered.
  try {
    VLMLockTableOpen(table, Session(), this, exclusive);
    VLMCatchUpWithFile(table, Session());
  } catch (...) {
    VLMUnlockCursor(table, Session(), this);
    db.ReleaseTable(table);
    throw;
  }
  // The exclusive mark and the cursor list change only after locking succeeded.
  table.SetExclusive(exclusive);
  table.Cursors().push_back(this);
  table_ = &table;
  fields_ = table.Fields();
  // buffer_ holds the record plus 7 trailing bytes. SetCurrent writes the record id at
  // MemoryRecordLength, and the last byte holds the insert mark. key_ and scratch_ are
  // record-sized only.
  const size_t length = static_cast<size_t>(fields_.MemoryRecordLength());
  buffer_.assign(length + 7, 0);
  key_.assign(length, 0);
  scratch_.assign(length, 0);
  VLMInitRecord(fields_, MemoryRecord());
  VLMInitRecord(fields_, KeyRecord());
  open_ = true;
  bof_ = true;
  eof_ = false;
  indexId_ = -1;
  // An index chosen while the cursor was closed is resolved now. SetIndexName raises 20021 when
  // the table has no such index.
  if (!indexName_.empty()) SetIndexName(indexName_);
  ConditionsChanged();
  cache_.Clear();
}

void TVLMLocalCursor::CloseTable() {
  if (!open_) return;
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // Own indexes, open streams, spare streams and the buffer's large-value references are all
  // released before the cursor's locks are dropped and it leaves the table.
  DropOwnIndexes();
  blobs_.clear();
  spareReads_.clear();
  FreeBufferBlobs();
  VLMUnlockCursor(*table_, Session(), this);
  auto& cursors = table_->Cursors();
  cursors.erase(std::remove(cursors.begin(), cursors.end(), this), cursors.end());
  // When the last cursor leaves, the exclusive mark is cleared so the next open is not refused by
  // it.
  if (cursors.empty()) table_->SetExclusive(false);
  // table_ is cleared before ReleaseTable, so the reference is kept in a local variable for that
  // last call.
  TVLMTableData* table = table_;
  table_ = nullptr;
  open_ = false;
  ConditionsChanged();
  cache_.Clear();
  db.ReleaseTable(*table);
}

void TVLMLocalCursor::SetIndexName(const std::string& name) {
  indexName_ = name;
  // A closed cursor only remembers the name; OpenTable resolves it later.
  if (!open_) return;
  if (name.empty()) {
    indexId_ = -1;
  } else {
    const int32_t indexNo = Table().Indexes().IndexOfName(name);
    if (indexNo < 0) throw EVLMException(20021, "Index '%s' not found", {name});
    // indexId_ is the index's position in the table's index list, and -1 means table order.
    indexId_ = indexNo;
  }
  // A new order makes every list built in the old one meaningless, and the index position cache
  // belongs to the old index, so both are dropped and the cursor goes to BOF.
  ConditionsChanged();
  cache_.Clear();
  bof_ = true;
  eof_ = false;
}

// A null result means the cursor runs in table (record-id) order.
TVLMBTreeRecordIndex* TVLMLocalCursor::ActiveIndex() {
  return indexId_ < 0 ? nullptr : &Table().Index(indexId_);
}

// ---- Navigation ---------------------------------------------------------------------------

void TVLMLocalCursor::FreeBufferBlobs() {
  // Does nothing on a closed cursor or before OpenTable has sized the buffer.
  if (table_ == nullptr || buffer_.empty()) return;
  // Releases the large values that the record now in buffer_ refers to, when the store has a
  // large-value manager.
  if (TVLMBlobManager* blobs = table_->Store().BlobValues()) blobs->FreeRecord(buffer_.data());
}

// Moves the record just read into scratch_ so that it becomes the shown record. Open streams and
// the old record's large-value references go first, so the old record's values do not outlive it.
// Only the record length is copied; the id tail is set by SetCurrent.
void TVLMLocalCursor::TakeScratch() {
  blobs_.clear();
  FreeBufferBlobs();
  std::memcpy(buffer_.data(), scratch_.data(), scratch_.size());
}

// Defaults are applied only when asked for and only for stores that are not temporary.
void TVLMLocalCursor::InitRecord(bool applyDefaults) {
  blobs_.clear();
  FreeBufferBlobs();
  VLMInitRecord(fields_, MemoryRecord());
  if (applyDefaults && !(table_ && table_->Store().Temporary()))
    VLMApplyDefaults(fields_, MemoryRecord());
  // The id and mark bytes after the record are zeroed, so a blank record carries no position.
  std::fill(buffer_.begin() + fields_.MemoryRecordLength(), buffer_.end(), 0);
}

// Any one of filter, scan expression, callback or range bound turns on the slower passing checks
// and the planned or bitmap counting.
bool TVLMLocalCursor::HasConditions() const {
  return filter_ || scan_ || callback_ || rangeStart_.Active || rangeEnd_.Active;
}

// Range bounds are index keys, so without an active index every record is in range. For example,
// with an exclusive start at key 5 over one field, a record with 5 compares 0 and is rejected,
// while 6 passes.
bool TVLMLocalCursor::InRange(const uint8_t* record) {
  TVLMBTreeRecordIndex* index = ActiveIndex();
  if (index == nullptr) return true;
  const size_t columns = index->Def().Columns().size();
  if (rangeStart_.Active) {
    auto lengths = CompareLengths(columns, rangeStart_.FieldCount);
    const int c = index->CompareRecords(record, rangeStart_.Record.data(), lengths.data());
    if (c < 0 || (c == 0 && rangeStart_.Exclusive)) return false;
  }
  if (rangeEnd_.Active) {
    auto lengths = CompareLengths(columns, rangeEnd_.FieldCount);
    const int c = index->CompareRecords(record, rangeEnd_.Record.data(), lengths.data());
    if (c > 0 || (c == 0 && rangeEnd_.Exclusive)) return false;
  }
  return true;
}

bool TVLMLocalCursor::Passes(const uint8_t* record) {
  // The checks run from cheapest to costliest, range first and callback last. The callback can
  // reject a record by clearing accept.
  if (!InRange(record)) return false;
  if (filter_ && !filter_->Evaluate(fields_, record)) return false;
  if (scan_ && !scan_->Evaluate(fields_, record)) return false;
  if (callback_) {
    bool accept = true;
    callback_(record, accept);
    if (!accept) return false;
  }
  return true;
}

bool TVLMLocalCursor::Read(const TVLMRecordId& id, uint8_t* record) {
  return Table().Store().ReadRecord(Session(), id, record);
}

// Takes one step without reading the record. With an index it steps from the position held in
// cache_; without one it steps along walk_. fromEdge asks for the first record going forward and
// the last going backward.
int TVLMLocalCursor::RawStep(bool forward, const TVLMRecordId& from, bool fromEdge,
                             TVLMRecordId& found) {
  if (TVLMBTreeRecordIndex* index = ActiveIndex()) {
    TVLMIndexGetRequest request;
    request.Mode = forward ? TVLMGetRecordMode::Next : TVLMGetRecordMode::Prior;
    request.First = fromEdge && forward;
    request.Last = fromEdge && !forward;
    request.RecordId = from;
    return index->GetRecord(Session(), request, cache_, found);
  }
  TVLMRecordRequest request;
  request.Mode = forward ? TVLMGetRecordMode::Next : TVLMGetRecordMode::Prior;
  request.First = fromEdge && forward;
  request.Last = fromEdge && !forward;
  request.RecordId = from;
  request.Walk = &walk_;
  return Table().Records().GetRecord(Session(), request, found);
}

int TVLMLocalCursor::ReadStep(bool forward, const TVLMRecordId& from, bool fromEdge,
                              TVLMRecordId& found) {
  if (!ActiveIndex()) {
    TVLMRecordRequest request;
    request.Mode = forward ? TVLMGetRecordMode::Next : TVLMGetRecordMode::Prior;
    request.First = fromEdge && forward;
    request.Last = fromEdge && !forward;
    request.RecordId = from;
    request.Walk = &walk_;
    // In table order the record is read in the same visit to its page that finds it.
    return Table().Store().StepRecord(Session(), request, found, scratch_.data());
  }
  const int result = RawStep(forward, from, fromEdge, found);
  if (result == kVLMRecordFound && !Read(found, scratch_.data()))
    throw EVLMException(20170, "Cannot read record %d %d", {found.PageNo, found.Slot});
  return result;
}

// Writes the id into the buffer tail and clears the insert mark. A current record is never at BOF
// or EOF.
void TVLMLocalCursor::SetCurrent(const TVLMRecordId& id) {
  currentId_ = id;
  id.Write(buffer_.data() + fields_.MemoryRecordLength());
  buffer_.back() = 0;
  bof_ = eof_ = false;
}

int TVLMLocalCursor::GetRecord(TVLMGetRecordMode mode) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // On an empty table every mode reports EOF and leaves the cursor at EOF, not BOF.
  if (Table().Records().RecordCount() == 0) {
    bof_ = false;
    eof_ = true;
    return kVLMGetRecordEOF;
  }
  // Key navigation has its own positions, the groups' first records, and so bypasses both the
  // planned list and the walk.
  if (KeyNavigating()) return GroupGetRecord(mode);
  if (mode == TVLMGetRecordMode::Current) {
    if (bof_) return kVLMGetRecordBOF;
    if (eof_) return kVLMGetRecordEOF;
    // Current re-reads the stored record. If it is gone or no longer passes, NotFound is returned
    // and buffer_ keeps the old content.
    if (!Read(currentId_, scratch_.data()) || (HasConditions() && !Passes(scratch_.data())))
      return kVLMGetRecordNotFound;
    TakeScratch();
    return kVLMGetRecordOk;
  }
  const bool forward = mode == TVLMGetRecordMode::Next;
  // A move past an edge the cursor already sits on is refused without any reading.
  if ((forward && eof_) || (!forward && bof_)) return forward ? kVLMGetRecordEOF : kVLMGetRecordBOF;
  // With a planned list the next position is an index into passing_. For example, with 3 entries,
  // Next from BOF gives 0, and Next from entry 2 gives 3, which is EOF.
  if (HasConditions() && Planned()) {
    const int64_t count = static_cast<int64_t>(passing_.size());
    int64_t at = forward ? -1 : count;
    if (!bof_ && !eof_) at = PassingIndexOf(currentId_);
    // A current record outside the list (it no longer passes) is left by the walk below.
    if (bof_ || eof_ || at >= 0) {
      const int64_t next = forward ? at + 1 : at - 1;
      if (next < 0 || next >= count) {
        bof_ = !forward;
        eof_ = forward;
        return forward ? kVLMGetRecordEOF : kVLMGetRecordBOF;
      }
      const TVLMRecordId id = passing_[static_cast<size_t>(next)];
      ReadCandidate(id);
      TakeScratch();
      SetCurrent(id);
      // The hint lets the next PassingIndexOf find this entry without a scan.
      passingHint_ = static_cast<size_t>(next);
      return kVLMGetRecordOk;
    }
  }
  TVLMRecordId from = currentId_;
  // Going forward from BOF starts at the first record, and going backward from EOF at the last.
  // Otherwise the step starts from the current id.
  bool fromEdge = forward ? bof_ : eof_;
  // A walk visits each record at most once: bounded by the table's record count.
  int64_t budget = Table().Records().RecordCount() + 1;
  while (budget-- > 0) {
    TVLMRecordId found;
    const int result = ReadStep(forward, from, fromEdge, found);
    if (result != kVLMRecordFound) {
      // NotFound from the store is passed through without moving to an edge. Any other miss means
      // the walk ran off the end in that direction.
      if (result == kVLMRecordNotFound) return kVLMGetRecordNotFound;
      bof_ = !forward;
      eof_ = forward;
      return forward ? kVLMGetRecordEOF : kVLMGetRecordBOF;
    }
    if (!HasConditions() || Passes(scratch_.data())) {
      TakeScratch();
      SetCurrent(found);
      return kVLMGetRecordOk;
    }
    from = found;
    fromEdge = false;
  }
  // Reaching the budget means the walk revisited records, so the index or record links are
  // inconsistent and 20170 is raised.
  throw EVLMException(20170, "Cannot find record position in index %d, RecordID = %d %d",
                      {indexId_, from.PageNo, from.Slot});
}

// Only the flags move. The next GetRecord Next or Prior starts from that edge, and Current then
// reports BOF or EOF.
void TVLMLocalCursor::First() {
  bof_ = true;
  eof_ = false;
}

void TVLMLocalCursor::Last() {
  bof_ = false;
  eof_ = true;
}

// Gives a record's bit in the bitmap. In index order it is the record's 1-based index number minus
// one; in table order it is the table's own bit number.
int64_t TVLMLocalCursor::BitOf(const TVLMRecordId& id, const uint8_t* record) {
  if (TVLMBTreeRecordIndex* index = ActiveIndex())
    return index->RecordNumber(Session(), id, record) - 1;
  return Table().Records().BitNumber(id);
}

// An index bitmap has one bit per record, numbered by position in index order; a table-order
// bitmap uses the table's bit numbering. The change counter is kept so that Stale can tell when
// the bitmap must be rebuilt.
void TVLMLocalCursor::BuildBitmap() {
  TVLMTableData& table = Table();
  const bool byIndex = ActiveIndex() != nullptr;
  const int64_t bitCount =
      byIndex ? table.Records().RecordCount() : table.Records().BitCount(Session());
  bitmap_.Begin(bitCount, byIndex, table.ChangeCounter());
  // A walk in cursor order; by index the position is the step count.
  TVLMRecordId from;
  bool fromEdge = true;
  int64_t position = 0;
  int64_t budget = table.Records().RecordCount();
  while (budget-- > 0) {
    TVLMRecordId found;
    if (ReadStep(true, from, fromEdge, found) != kVLMRecordFound) break;
    const int64_t bit = byIndex ? position : table.Records().BitNumber(found);
    if (Passes(scratch_.data())) bitmap_.Bits().Set(bit, true);
    ++position;
    from = found;
    fromEdge = false;
  }
  bitmap_.Finish();
}

void TVLMLocalCursor::EnsureBitmap() {
  // The bitmap is also rebuilt when the index mode changed since it was built, because the two
  // numberings differ.
  if (bitmap_.Stale(Table().ChangeCounter()) || bitmap_.ByIndex() != (ActiveIndex() != nullptr))
    BuildBitmap();
}

int64_t TVLMLocalCursor::RecordCount() {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // The count comes from one of four sources: groups under key navigation, the table's count
  // without conditions, the planned list, or the set bits of the bitmap.
  if (KeyNavigating()) {
    EnsureGroups();
    return static_cast<int64_t>(groups_.size());
  }
  if (!HasConditions()) return Table().Records().RecordCount();
  if (Planned()) return static_cast<int64_t>(passing_.size());
  EnsureBitmap();
  return bitmap_.Bits().SetCount();
}

int64_t TVLMLocalCursor::GetRecNo() {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // -1 means no record number: the cursor is at an edge or the table is empty.
  if (bof_ || eof_ || Table().Records().RecordCount() == 0) return -1;
  if (KeyNavigating()) return GroupRecNo();
  if (!HasConditions()) {
    if (TVLMBTreeRecordIndex* index = ActiveIndex()) {
      const int64_t number = index->RecordNumber(Session(), currentId_, buffer_.data());
      // Record numbers are 1-based, so a result of 0 or less (the record is not found) is reported
      // as -1.
      return number > 0 ? number : -1;
    }
    const int64_t number = Table().Records().RecordNumber(Session(), currentId_);
    return number > 0 ? number : -1;
  }
  if (Planned()) {
    const int64_t at = PassingIndexOf(currentId_);
    return at < 0 ? -1 : at + 1;
  }
  EnsureBitmap();
  const int64_t bit = BitOf(currentId_, buffer_.data());
  // A record whose bit is clear no longer passes the conditions and has no number.
  if (bit < 0 || !bitmap_.Bits().Get(bit)) return -1;
  return bitmap_.Bits().CountUpTo(bit);
}

void TVLMLocalCursor::SetRecNo(int64_t number) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  if (KeyNavigating()) return GroupSetRecNo(number);
  // RecordCount also builds the plan or bitmap that the branches below read, so it must run first.
  // Numbers past the end are clamped: 10 of 4 records goes to record 4, and numbers below 1 are
  // ignored.
  const int64_t count = RecordCount();
  if (count == 0 || number < 1) return;
  number = std::min(number, count);
  TVLMRecordId id;
  TVLMBTreeRecordIndex* index = ActiveIndex();
  if (!HasConditions()) {
    id = index ? index->RecordByNumber(Session(), number)
               : Table().Records().RecordByNumber(Session(), number);
  } else if (Planned()) {
    passingHint_ = static_cast<size_t>(number - 1);
    id = passing_[passingHint_];
  } else {
    // NthSet gives a bit; an index record number is that bit plus one.
    const int64_t bit = bitmap_.Bits().NthSet(number);
    if (bit < 0) return;
    id = index ? index->RecordByNumber(Session(), bit + 1) : Table().Records().RecordIdOfBit(bit);
  }
  blobs_.clear();
  // Unlike the step paths, the record is read straight into buffer_ after clearing the streams. A
  // miss raises 20170.
  if (!Read(id, buffer_.data()))
    throw EVLMException(20170, "Cannot read record %d %d", {id.PageNo, id.Slot});
  SetCurrent(id);
}

bool TVLMLocalCursor::GotoRecordId(const TVLMRecordId& id) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // RecordVisible leaves the record in scratch_ for TakeScratch.
  if (!RecordVisible(id)) return false;
  TakeScratch();
  SetCurrent(id);
  return true;
}

bool TVLMLocalCursor::RecordVisible(const TVLMRecordId& id) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // A negative page number never names a record.
  if (id.PageNo < 0 || Table().Records().RecordCount() == 0) return false;
  if (KeyNavigating()) return GroupVisible(id);
  return Read(id, scratch_.data()) && (!HasConditions() || Passes(scratch_.data()));
}

// ---- Changes ------------------------------------------------------------------------------

void TVLMLocalCursor::Finish(int32_t status, const std::string& text) {
  status_ = status;
  statusText_ = text;
}

// A failed change in auto-commit mode rolls back the session before its status is recorded.
void TVLMLocalCursor::Fail(int32_t status, const std::string& text) {
  // Nothing of a failed change stays behind when the cursor commits by itself.
  if (AutoCommit()) session_.Database->RollbackSession(Session());
  Finish(status, text);
}

void TVLMLocalCursor::Edit() {
  // editCopy_ is the record as shown when editing began. Post compares the stored record against
  // it to detect a change made by someone else.
  editCopy_.assign(buffer_.begin(), buffer_.begin() + fields_.MemoryRecordLength());
  // Temporary results are read-only: there is nothing to reread or lock.
  Finish(table_ && table_->Store().Temporary() ? kVLMStatusTemporaryEdit : kVLMStatusDone);
  // Other users: the record is locked for this cursor and must still be what it shows.
  if (status_ == kVLMStatusDone && open_ && !bof_ && !eof_)
    Finish(VLMBeginEdit(Table(), Session(), this, currentId_, buffer_.data()));
}

void TVLMLocalCursor::Cancel() {
  editCopy_.clear();
  if (table_ != nullptr) VLMUnlockEdit(*table_, Session(), this);
}

bool TVLMLocalCursor::CheckConstraints(bool raiseErrors) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // The current id is passed only when the cursor sits on a record, so the check knows which
  // stored record is being replaced.
  return VLMCheckConstraints(Table(), Session(), buffer_.data(),
                             bof_ || eof_ ? nullptr : &currentId_, raiseErrors);
}

int32_t TVLMLocalCursor::Post(bool inserting) {
  TVLMDatabaseData& db = *session_.Database;
  // Other users' locks are waited for before the database lock is taken.
  TVLMChangeLocks locks(Table(), Session(), this, AutoCommit());
  // Locks are taken only for an insert or for an update of a positioned record. An update at an
  // edge fails below without any locking.
  if (inserting || !(bof_ || eof_)) {
    // A nonzero result is the refusal status, returned with nothing changed.
    if (const int32_t denied = inserting ? locks.ForInsert() : locks.ForUpdate(currentId_)) {
      Finish(denied);
      return status_;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  TVLMTableStore& store = table.Store();
  uint8_t* record = buffer_.data();
  // Streams still open for writing hand over their content first.
  std::vector<int32_t> writing;
  for (const auto& stream : blobs_)
    if (stream->Writable()) writing.push_back(stream->FieldNo());
  for (int32_t fieldNo : writing) CloseBlob(fieldNo);
  // Any unexpected exception after this point rolls back an auto-committed session before
  // rethrowing.
  try {
    if (inserting) {
      // Another connection may have moved the counters on; alone on the file, ours are current.
      if (db.MultiUser()) store.ReadHeaderData(Session());
      // Autoinc assignment, normalization and constraint errors all become a constraint status,
      // through Fail with its rollback, instead of an exception.
      try {
        VLMAssignAutoinc(fields_, record, store.AutoincCounters(), db.SequenceValues(Session()));
        VLMNormalizeRecord(fields_, MemoryRecord());
        if (!store.Temporary()) VLMCheckConstraints(table, Session(), record, nullptr, true);
      } catch (const EVLMException& e) {
        Fail(kVLMStatusConstraint, e.Text());
        return status_;
      }
      TVLMRecordId id;
      // A refused insert reports the record store's last error text.
      if (!store.InsertRecord(Session(), record, id)) {
        Fail(kVLMStatusInsertFailed, table.Records().LastError());
        return status_;
      }
      // Keys are added after the record exists, since each key needs the new id.
      table.InsertKeys(Session(), record, id);
      if (AutoCommit()) db.CommitSession(Session());
      // A table-order bitmap gets only the new record's bit. Touch records the new change counter
      // so that EnsureBitmap does not rebuild it. Index-order bitmaps are left stale and are
      // rebuilt later.
      if (bitmap_.Built() && !bitmap_.ByIndex()) {
        bitmap_.Bits().Set(table.Records().BitNumber(id), Passes(record));
        bitmap_.Touch(table.ChangeCounter());
      }
      SetCurrent(id);
      // Set after SetCurrent, which clears this byte.
      buffer_.back() = kBookmarkInserted;
    } else {
      if (bof_ || eof_) {
        Fail(kVLMStatusUpdateFailed);
        return status_;
      }
      // Normalized before the check so constraints see the record as it will be stored.
      VLMNormalizeRecord(fields_, MemoryRecord());
      std::vector<uint8_t> stored(scratch_.size());
      // The stored version serves as the old values for the constraint check, as the basis for
      // change detection and as the old keys for UpdateKeys.
      const bool reread = Read(currentId_, stored.data());
      try {
        // Constraint errors are reported even when the reread failed; a missing stored record is
        // reported only afterwards.
        VLMCheckConstraints(table, Session(), record, &currentId_, true,
                            reread ? stored.data() : nullptr);
      } catch (const EVLMException& e) {
        Fail(kVLMStatusConstraint, e.Text());
        return status_;
      }
      if (!reread) {
        Fail(kVLMStatusRereadFailed);
        return status_;
      }
      // The comparison runs only after Edit took a copy. If the stored record differs, another
      // change got there first and the update is refused.
      if (!editCopy_.empty() &&
          !VLMRecordsEqual(fields_, std::span<const uint8_t>(stored), editCopy_)) {
        Fail(kVLMStatusChanged);
        return status_;
      }
      if (!store.UpdateRecord(Session(), record, currentId_)) {
        Fail(kVLMStatusUpdateFailed);
        return status_;
      }
      // Index keys move from the stored values to the new ones under the same id.
      table.UpdateKeys(Session(), stored.data(), record, currentId_);
      if (AutoCommit()) db.CommitSession(Session());
      if (bitmap_.Built() && !bitmap_.ByIndex()) {
        bitmap_.Bits().Set(table.Records().BitNumber(currentId_), Passes(record));
        bitmap_.Touch(table.ChangeCounter());
      }
      editCopy_.clear();
    }
  } catch (...) {
    if (AutoCommit()) db.RollbackSession(Session());
    throw;
  }
  Finish(kVLMStatusDone);
  return status_;
}

int32_t TVLMLocalCursor::Delete() {
  TVLMDatabaseData& db = *session_.Database;
  TVLMChangeLocks locks(Table(), Session(), this, AutoCommit());
  if (!(bof_ || eof_)) {
    if (const int32_t denied = locks.ForDelete(currentId_)) {
      // A refused delete also ends any edit, so a later Post does not compare against the old
      // copy.
      editCopy_.clear();
      Finish(denied);
      return status_;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  editCopy_.clear();
  // Temporary results cannot be deleted from; this status is reported before the position is
  // checked.
  if (table.Store().Temporary()) {
    Finish(kVLMStatusTemporaryDelete);
    return status_;
  }
  if (bof_ || eof_) {
    Finish(kVLMStatusDeleteFailed);
    return status_;
  }
  std::vector<uint8_t> stored(scratch_.size());
  if (!Read(currentId_, stored.data())) {
    Fail(kVLMStatusDeleteRereadFailed);
    return status_;
  }
  // The delete goes ahead only if the stored record still matches what the cursor shows; otherwise
  // Changed is reported.
  if (!VLMRecordsEqual(fields_, std::span<const uint8_t>(stored), MemoryRecord())) {
    Fail(kVLMStatusChanged);
    return status_;
  }
  const TVLMRecordId victim = currentId_;
  try {
    // The neighbour in cursor order: the next record, else the prior one.
    std::vector<uint8_t> saved = buffer_;
    // The neighbour is found while the victim still exists, so that the step can start from it. If
    // Next fails, the buffer and position are restored so that Prior also starts from the victim.
    int neighbour = GetRecord(TVLMGetRecordMode::Next);
    if (neighbour != kVLMGetRecordOk) {
      buffer_ = saved;
      currentId_ = victim;
      bof_ = eof_ = false;
      neighbour = GetRecord(TVLMGetRecordMode::Prior);
    }
    std::vector<uint8_t> next = buffer_;
    const TVLMRecordId nextId = currentId_;
    // The bit is taken before the keys go, because the index number of the victim needs its entry.
    const int64_t victimBit = bitmap_.Built() ? BitOf(victim, stored.data()) : -1;
    // Keys go before the record, each read from the stored copy.
    table.DeleteKeys(Session(), stored.data(), victim);
    if (!table.Store().DeleteRecord(Session(), stored.data(), victim)) {
      // On a failed delete the victim becomes current again, and Fail rolls back the removed keys
      // in auto-commit mode.
      buffer_ = saved;
      currentId_ = victim;
      bof_ = eof_ = false;
      Fail(kVLMStatusDeleteFailed);
      return status_;
    }
    if (AutoCommit()) db.CommitSession(Session());
    // Only a table-order bitmap is patched in place. Every other derived list and bitmap is
    // dropped.
    if (bitmap_.Built() && !bitmap_.ByIndex()) {
      bitmap_.Bits().Set(victimBit, false);
      bitmap_.Touch(table.ChangeCounter());
    } else {
      ConditionsChanged();
    }
    // The cached index position may point at entries that were just removed.
    cache_.Clear();
    // The neighbour becomes current. If the table has no other visible record, the cursor shows a
    // blank record at BOF.
    if (neighbour == kVLMGetRecordOk) {
      buffer_ = next;
      SetCurrent(nextId);
    } else {
      InitRecord(false);
      bof_ = true;
      eof_ = false;
    }
  } catch (...) {
    if (AutoCommit()) db.RollbackSession(Session());
    throw;
  }
  Finish(kVLMStatusDone);
  return status_;
}

// ---- Conditions ---------------------------------------------------------------------------

void TVLMLocalCursor::SetFilter(std::unique_ptr<TVLMRecordPredicate> filter) {
  // Each setter below drops the derived lists and bitmap, which are rebuilt on next use.
  filter_ = std::move(filter);
  ConditionsChanged();
}

void TVLMLocalCursor::ClearFilter() {
  // Nothing to forget: the bitmap of a large table is costly to build again.
  if (!filter_) return;
  filter_.reset();
  ConditionsChanged();
}

void TVLMLocalCursor::SetScanExpression(std::unique_ptr<TVLMRecordPredicate> expression) {
  scan_ = std::move(expression);
  ConditionsChanged();
}

void TVLMLocalCursor::SetFilterCallback(TVLMFilterCallback callback) {
  // Clearing an absent callback is a no-op and keeps the bitmap.
  if (!callback && !callback_) return;
  callback_ = std::move(callback);
  ConditionsChanged();
}

void TVLMLocalCursor::SetRangeStart(int32_t fieldCount, bool exclusive) {
  // key_ is taken as the bound, comparing fieldCount leading columns; a count of 0 or less
  // compares all columns (see CompareLengths).
  rangeStart_ = {true, exclusive, fieldCount, key_};
  ConditionsChanged();
}

void TVLMLocalCursor::SetRangeEnd(int32_t fieldCount, bool exclusive) {
  rangeEnd_ = {true, exclusive, fieldCount, key_};
  ConditionsChanged();
}

void TVLMLocalCursor::ClearRange() {
  rangeStart_ = {};
  rangeEnd_ = {};
  ConditionsChanged();
}

bool TVLMLocalCursor::FindKey(TVLMFindKeyMode mode, int32_t fieldCount) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMBTreeRecordIndex* index = ActiveIndex();
  if (index == nullptr)
    throw EVLMException(20258,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  auto lengths =
      CompareLengths(index->Def().Columns().size(), fieldCount > 0 ? fieldCount : keyFieldCount_);
  TVLMKeyPath path;
  // A miss ends the search with the cursor left where it was.
  if (!index->FindKey(Session(), key_.data(), lengths.data(), mode, path)) return false;
  // From the found entry on, the first record that passes the other conditions; for the
  // searches that look left the walk goes left.
  const bool forward = mode == TVLMFindKeyMode::Equal || mode == TVLMFindKeyMode::Greater ||
                       mode == TVLMFindKeyMode::GreaterOrEqual;
  TVLMRecordId id = index->RecordIdAt(Session(), path);
  // Under key navigation only the groups' first records can be found.
  const bool groups = KeyNavigating();
  if (groups) EnsureGroups();
  // The walk is bounded by the record count, like the walk in GetRecord.
  int64_t budget = Table().Records().RecordCount();
  while (budget-- > 0) {
    if (!Read(id, scratch_.data()))
      throw EVLMException(20170, "Cannot read record %d %d", {id.PageNo, id.Slot});
    // An Equal search stops as soon as the key changes. For example, with keys 5, 5, 6 where both
    // 5s fail the conditions, reaching 6 returns false.
    if (mode == TVLMFindKeyMode::Equal &&
        index->CompareRecords(scratch_.data(), key_.data(), lengths.data()) != 0)
      return false;
    // Under key navigation a record counts only if it heads a group; otherwise it must pass the
    // cursor's conditions.
    if (groups ? GroupIndexOf(id) >= 0 : !HasConditions() || Passes(scratch_.data())) {
      TakeScratch();
      SetCurrent(id);
      return true;
    }
    TVLMRecordId found;
    if (RawStep(forward, id, false, found) != kVLMRecordFound) return false;
    id = found;
  }
  return false;
}

bool TVLMLocalCursor::Locate(TVLMRecordPredicate& condition) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // Index-usable parts are gathered from the filter, the scan expression and the searched
  // condition.
  std::vector<TVLMIndexCondition> conditions = IndexConditions(&condition);
  // Under key navigation the walk below sees only the groups' first records.
  if (!KeyNavigating() && !conditions.empty() && Table().Records().RecordCount() > 0) {
    TVLMScanPlanner planner(Table(), Session());
    const TVLMScanPlan plan = planner.Plan(conditions, indexId_, rangeStart_, rangeEnd_);
    // The planner proved that no record matches.
    if (plan.NoRecord) return false;
    if (!plan.WholeTable()) {
      TVLMRecordId found;
      // A match must pass both the cursor's own conditions and the searched condition.
      auto accept = [&](const uint8_t* record) {
        return Passes(record) && condition.Evaluate(fields_, record);
      };
      if (!FirstCandidate(planner, plan, accept, found)) return false;
      ReadCandidate(found);
      TakeScratch();
      SetCurrent(found);
      return true;
    }
  }
  // The full walk moves the cursor. On failure the earlier buffer, id and edge flags are restored;
  // on success it stays on the match.
  const std::vector<uint8_t> saved = buffer_;
  const TVLMRecordId savedId = currentId_;
  const bool savedBof = bof_, savedEof = eof_;
  First();
  while (GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    if (condition.Evaluate(fields_, buffer_.data())) return true;
  buffer_ = saved;
  currentId_ = savedId;
  bof_ = savedBof;
  eof_ = savedEof;
  return false;
}

// ---- Scan planning ------------------------------------------------------------------------

void TVLMLocalCursor::ConditionsChanged() {
  // Rebuilding is lazy. Planned, EnsureBitmap and EnsureGroups each rebuild on their next call.
  bitmap_.Invalidate();
  groupsBuilt_ = false;
  planChecked_ = false;
  passing_.clear();
}

std::vector<TVLMIndexCondition> TVLMLocalCursor::IndexConditions(
    const TVLMRecordPredicate* extra) const {
  std::vector<TVLMIndexCondition> out;
  if (filter_) filter_->CollectIndexConditions(out);
  if (scan_) scan_->CollectIndexConditions(out);
  if (extra) extra->CollectIndexConditions(out);
  return out;
}

void TVLMLocalCursor::ReadCandidate(const TVLMRecordId& id) {
  if (!Read(id, scratch_.data()))
    throw EVLMException(20170, "Cannot read record %d %d", {id.PageNo, id.Slot});
}

// The answer is cached per table change counter, so repeated moves do not plan again until the
// table changes.
bool TVLMLocalCursor::Planned() {
  if (!HasConditions()) return false;
  TVLMTableData& table = Table();
  const int32_t counter = table.ChangeCounter();
  if (planChecked_ && planCounter_ == counter) return planned_;
  planChecked_ = false;
  planned_ = false;
  passing_.clear();
  passingHint_ = 0;
  const std::vector<TVLMIndexCondition> conditions = IndexConditions(nullptr);
  // Range bounds take part in planning only when an index gives them meaning.
  const bool keyRange = (rangeStart_.Active || rangeEnd_.Active) && ActiveIndex() != nullptr;
  bool use = false;
  if ((!conditions.empty() || keyRange) && table.Records().RecordCount() > 0) {
    TVLMScanPlanner planner(table, Session());
    const TVLMScanPlan plan = planner.Plan(conditions, indexId_, rangeStart_, rangeEnd_);
    // A plan that reads the whole table gains nothing, so such cursors walk and use the bitmap
    // instead.
    if (!plan.WholeTable()) {
      BuildPassing(planner, plan);
      use = true;
    }
  }
  // Only a complete list is ever used: a failure above leaves the plan unchecked.
  planned_ = use;
  planCounter_ = counter;
  planChecked_ = true;
  return planned_;
}

// Fills passing_ in cursor order. An active index's own range is walked in that order; in table
// order candidate bits are already in order; otherwise matches are marked first and then ordered
// by walking the index's entries.
void TVLMLocalCursor::BuildPassing(TVLMScanPlanner& planner, const TVLMScanPlan& plan) {
  passing_.clear();
  if (plan.NoRecord) return;
  TVLMBTreeRecordIndex* active = ActiveIndex();
  // The active index's own range is walked in cursor order already.
  if (active != nullptr && plan.Ranges.size() == 1 && plan.Ranges[0].IndexNo == indexId_) {
    planner.WalkRange(plan.Ranges[0], [&](const TVLMRecordId& id) {
      ReadCandidate(id);
      if (Passes(scratch_.data())) passing_.push_back(id);
      return true;
    });
    return;
  }
  TVLMBitsArray candidates;
  // The planner's candidates are a superset of the matches; each is read and checked with Passes.
  planner.Candidates(plan, candidates);
  auto& records = Table().Records();
  if (active == nullptr) {
    // Bit numbers run in record-id order, the cursor's order without an index.
    for (int64_t bit = candidates.NextSet(-1); bit >= 0; bit = candidates.NextSet(bit)) {
      const TVLMRecordId id = records.RecordIdOfBit(bit);
      ReadCandidate(id);
      if (Passes(scratch_.data())) passing_.push_back(id);
    }
    return;
  }
  TVLMBitsArray pass;
  pass.Resize(candidates.Size());
  for (int64_t bit = candidates.NextSet(-1); bit >= 0; bit = candidates.NextSet(bit)) {
    ReadCandidate(records.RecordIdOfBit(bit));
    if (Passes(scratch_.data())) pass.Set(bit, true);
  }
  if (pass.SetCount() == 0) return;
  // In the active index's order: its entries are read, not its records.
  TVLMKeyPath first;
  if (!active->Tree().First(Session(), first)) return;
  const size_t wanted = static_cast<size_t>(pass.SetCount());
  // The walk ends as soon as every passing record has been placed, which spares the rest of the
  // index.
  active->FillBitmap(Session(), first, nullptr, [&](const TVLMRecordId& id, int64_t) {
    if (pass.Get(records.BitNumber(id))) passing_.push_back(id);
    return passing_.size() < wanted;
  });
}

// The hint makes stepping through the list constant-time. Any other id costs a linear scan, which
// also moves the hint.
int64_t TVLMLocalCursor::PassingIndexOf(const TVLMRecordId& id) {
  if (passingHint_ < passing_.size() && passing_[passingHint_] == id)
    return static_cast<int64_t>(passingHint_);
  for (size_t i = 0; i < passing_.size(); ++i) {
    if (passing_[i] == id) {
      passingHint_ = i;
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// Has the same three cases as BuildPassing but stops at the first record accept takes. In index
// order the first match is the first one the entry walk meets, not the lowest bit.
bool TVLMLocalCursor::FirstCandidate(TVLMScanPlanner& planner, const TVLMScanPlan& plan,
                                     const std::function<bool(const uint8_t*)>& accept,
                                     TVLMRecordId& found) {
  bool got = false;
  TVLMBTreeRecordIndex* active = ActiveIndex();
  if (active != nullptr && plan.Ranges.size() == 1 && plan.Ranges[0].IndexNo == indexId_) {
    planner.WalkRange(plan.Ranges[0], [&](const TVLMRecordId& id) {
      ReadCandidate(id);
      got = accept(scratch_.data());
      if (got) found = id;
      // Returning false stops the walk at the first accepted record.
      return !got;
    });
    return got;
  }
  TVLMBitsArray candidates;
  planner.Candidates(plan, candidates);
  auto& records = Table().Records();
  TVLMBitsArray pass;
  pass.Resize(candidates.Size());
  for (int64_t bit = candidates.NextSet(-1); bit >= 0; bit = candidates.NextSet(bit)) {
    const TVLMRecordId id = records.RecordIdOfBit(bit);
    ReadCandidate(id);
    if (!accept(scratch_.data())) continue;
    // Without an index, bit order is cursor order, so the first accepted bit is the answer.
    if (active == nullptr) {
      found = id;
      return true;
    }
    pass.Set(bit, true);
  }
  if (active == nullptr || pass.SetCount() == 0) return false;
  TVLMKeyPath first;
  if (!active->Tree().First(Session(), first)) return false;
  active->FillBitmap(Session(), first, nullptr, [&](const TVLMRecordId& id, int64_t) {
    got = pass.Get(records.BitNumber(id));
    if (got) found = id;
    return !got;
  });
  return got;
}

int64_t TVLMLocalCursor::GetLastAutoincValue(int32_t fieldNo) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  if (fieldNo < 0 || fieldNo >= table.Fields().Count())
    throw EVLMException(30024, "Field #%d not found", {fieldNo});
  const TVLMFieldDef& field = table.Fields()[fieldNo];
  const TVLMSequenceValues& values = db.SequenceValues(Session());
  auto it = values.find(field.ObjectID());
  // The session's own last value comes first. With other users on the file, no other value is
  // meaningful, so its absence raises an error.
  if (it != values.end()) return it->second;
  if (db.MultiUser())
    throw EVLMException(kVLMErrNoSequenceLastValue,
                        "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                        {field.Name()});
  // A field that is not autoinc has no counter and reports 0; otherwise the counter comes from the
  // store.
  if (!VLMIsAutoincField(field)) return 0;
  return table.Store().AutoincCounters().at(static_cast<size_t>(fieldNo));
}

TVLMLocalBLOBStream& TVLMLocalCursor::OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMBlobManager* blobs = Table().Store().BlobValues();
  // The field must exist, be stored as a large value, and the store must have a large-value
  // manager.
  if (fieldNo < 0 || fieldNo >= fields_.Count() ||
      !IsBlobStorageType(fields_[fieldNo].StorageType()) || blobs == nullptr)
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields_.Count()});
  // Only one writable stream per field may be open; read streams can share a field with anything.
  if (mode != TVLMBlobOpenMode::Read)
    for (const auto& stream : blobs_)
      if (stream->FieldNo() == fieldNo && stream->Writable())
        throw EVLMException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                            {fieldNo, fields_[fieldNo].Name()});
  if (mode == TVLMBlobOpenMode::Read) {
    // A stream that is only read takes the value straight from its pages, into a stream closed
    // earlier when there is one, so a scan reading every value allocates no stream per record.
    if (!spareReads_.empty()) {
      std::unique_ptr<TVLMLocalBLOBStream> spare = std::move(spareReads_.back());
      spareReads_.pop_back();
      // A spare is reused only if the manager can point it at this field's value. Otherwise the
      // spare goes back to the pool and a new stream is opened.
      if (blobs->ReuseReadStream(Session(), fieldNo, buffer_.data(), spare->Value())) {
        spare->Reopen(fieldNo);
        blobs_.push_back(std::move(spare));
        return *blobs_.back();
      }
      spareReads_.push_back(std::move(spare));
    }
    blobs_.push_back(std::make_unique<TVLMLocalBLOBStream>(
        fieldNo, mode, blobs->OpenReadStream(Session(), fieldNo, buffer_.data())));
    return *blobs_.back();
  }
  // A Write stream, or any stream on a null field, starts empty; ReadWrite on a stored value
  // starts with its content.
  const bool startEmpty =
      mode == TVLMBlobOpenMode::Write || VLMIsFieldNull(buffer_.data(), fieldNo);
  blobs_.push_back(std::make_unique<TVLMLocalBLOBStream>(
      fieldNo, mode, blobs->OpenStream(Session(), fieldNo, buffer_.data(), startEmpty)));
  return *blobs_.back();
}

void TVLMLocalCursor::CloseBlob(int32_t fieldNo) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMBlobManager* blobs = table_ ? table_->Store().BlobValues() : nullptr;
  // Every stream on the field is closed, so the loop continues after a match.
  for (auto it = blobs_.begin(); it != blobs_.end();) {
    if ((*it)->FieldNo() != fieldNo) {
      ++it;
      continue;
    }
    // A modified writable stream hands its content to buffer_. A Write stream does so even
    // unwritten, which replaces the value with its empty start.
    if (blobs != nullptr && (*it)->Writable() &&
        ((*it)->Modified() || (*it)->Mode() == TVLMBlobOpenMode::Write))
      blobs->StoreStream(fieldNo, buffer_.data(), (*it)->Value());
    // Read-only streams are kept as spares, at most kSpareReadStreams, after forgetting their
    // value. The rest are destroyed.
    if (!(*it)->Writable() && (*it)->Value().ReadOnly() && spareReads_.size() < kSpareReadStreams) {
      (*it)->Value().Forget();
      spareReads_.push_back(std::move(*it));
    }
    it = blobs_.erase(it);
  }
}

void TVLMLocalCursor::CloseBlobStreams(bool writableOnly) {
  // Streams dropped here never hand their content over; only CloseBlob does that. With
  // writableOnly false, every stream goes.
  blobs_.erase(
      std::remove_if(blobs_.begin(), blobs_.end(),
                     [&](const auto& stream) { return !writableOnly || stream->Writable(); }),
      blobs_.end());
}

void TVLMLocalCursor::BeginBatch() {
  // Inside a session transaction the transaction already groups the changes, so no batch starts. A
  // batch turns off AutoCommit until EndBatch or CancelBatch.
  if (!(session_.InTransaction && session_.InTransaction())) batch_ = true;
}

void TVLMLocalCursor::EndBatch() {
  if (!batch_) return;
  batch_ = false;
  // Commits the whole batch at once, then drops the update locks held for it.
  session_.Database->CommitSession(Session());
  if (table_ != nullptr) VLMReleaseUpdateLocks(*table_, Session());
}

void TVLMLocalCursor::CancelBatch() {
  if (!batch_) return;
  batch_ = false;
  session_.Database->RollbackSession(Session());
  // Rolls back every change of the batch and drops its update locks.
  if (table_ != nullptr) VLMReleaseUpdateLocks(*table_, Session());
}

void TVLMLocalCursor::ForgetCachedState() {
  ConditionsChanged();
  cache_.Clear();
  // Besides the derived lists and index position, the table-order walk position is forgotten, so
  // the next step searches afresh.
  walk_.Forget();
}

}  // namespace vlm
