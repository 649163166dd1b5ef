// INSERT, UPDATE and DELETE: the target table's cursor, value conversion into its fields, and
// the all-or-nothing scope every statement runs in.
#include "engine/sql/dml_statements.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/sql/ddl_target.h"
#include "engine/sql/dml_parser.h"
#include "engine/sql/row_set.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/text_utf.h"
#include "engine/tables/data_types.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/record_value_reader.h"
#include "engine/tables/scan_plan.h"
#include "engine/tables/table_data.h"
#include "engine/tables/temp_table.h"

namespace vlm {

namespace {

std::atomic<int> lockTries{0};
std::atomic<int> lockPauseMs{0};

bool IsWord(const TToken& t, uint16_t rw) {
  return t.Kind == tktReservedWord && t.ReservedWord == rw;
}

bool InTransaction(const TVLMCursorSession& session) {
  return session.InTransaction && session.InTransaction();
}

std::string StatusMessage(int32_t status, const std::string& text) {
  switch (status) {
    case kVLMStatusInsertFailed:
      return text.empty() ? "Error adding record" : text;
    case kVLMStatusUpdateFailed:
      return "Error updating record";
    case kVLMStatusDeleteFailed:
      return "Error deleting record";
    case -4:
    case -5:
      return "Record was modified by another process";
    case -6:
    case -7:
      return "Record was deleted by another process";
    case -12:
      return "Record is locked";
    case -13:
      return "Table is locked";
    default:
      return text.empty() ? "Error " + std::to_string(status) : text;
  }
}

void CheckStatus(int32_t status, const TVLMLocalCursor& cursor) {
  if (status != kVLMStatusDone)
    throw EVLMEngineError(status, StatusMessage(status, cursor.StatusText()));
}

std::unique_ptr<TVLMLocalCursor> OpenTarget(const TVLMCursorSession& session,
                                            const TVLMDMLTarget& target) {
  auto cursor = std::make_unique<TVLMLocalCursor>(session);
  cursor->SetTableName(target.TableName);
  try {
    cursor->OpenTable();
  } catch (const EVLMException& error) {
    throw EVLMException(kVLMErrOpenTable,
                        "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {target.TableName, target.InMemory ? 1 : 0, error.Text()});
  }
  return cursor;
}

void CloseQuietly(TVLMLocalCursor& cursor) {
  try {
    cursor.CloseTable();
  } catch (...) {
  }
}

// The statement's cursor on its target table: a kept one when it still stands on the table
// open under that name, a fresh one otherwise. A statement that ends well inside a transaction
// hands it back for the next statement; any other ending closes it.
class TTargetCursor {
 public:
  TTargetCursor(const TVLMCursorSession& session, const TVLMDMLTarget& target, TVLMDMLCursors* kept)
      : session_(session), kept_(kept) {
    if (kept_) entry_ = kept_->Take(target.TableName);
    if (entry_.Cursor && !StillCurrent()) {
      CloseQuietly(*entry_.Cursor);
      entry_ = {};
    }
    if (!entry_.Cursor) entry_.Cursor = OpenTarget(session, target);
    cursor_ = entry_.Cursor.get();
  }
  ~TTargetCursor() {
    if (keep_) {
      kept_->Keep(std::move(entry_));
      return;
    }
    CloseQuietly(*cursor_);
  }
  TTargetCursor(const TTargetCursor&) = delete;
  TTargetCursor& operator=(const TTargetCursor&) = delete;

  TVLMLocalCursor& operator*() { return *cursor_; }
  TVLMLocalCursor* operator->() { return cursor_; }

  // The table's fields as columns qualified by `qualifier`, for binding expressions; made once
  // and kept with the cursor while it stays open on the same fields.
  TVLMRowSet& Shape(const std::string& qualifier) {
    const TVLMFieldDefs& fields = cursor_->TableFields();
    if (!entry_.Shape || entry_.Qualifier != qualifier ||
        !SameFields(entry_.Shape->Fields(), fields)) {
      std::vector<TVLMResultColumn> columns;
      columns.reserve(static_cast<size_t>(fields.Count()));
      for (int32_t i = 0; i < fields.Count(); ++i) {
        TVLMResultColumn c;
        c.Name = c.SourceName = c.DisplayName = fields[i].Name();
        c.Qualifier = qualifier;
        columns.push_back(std::move(c));
      }
      entry_.Shape = std::make_unique<TVLMRowSet>();
      entry_.Shape->Define(std::move(columns), fields);
      entry_.Qualifier = qualifier;
    }
    return *entry_.Shape;
  }

  // Called once the statement is done.
  void Succeeded() { keep_ = kept_ != nullptr && InTransaction(session_); }

 private:
  bool StillCurrent() {
    TVLMLocalCursor* cursor = entry_.Cursor.get();
    if (!cursor->Active()) return false;
    std::lock_guard<std::recursive_mutex> lock(session_.Database->Lock());
    TVLMTableData* table = session_.Database->FindOpenTable(cursor->TableName());
    if (!table) return false;
    const auto& cursors = table->Cursors();
    return std::find(cursors.begin(), cursors.end(), cursor) != cursors.end();
  }

  // Whether a shape made for `made` still names and types every field of `fields`.
  static bool SameFields(const TVLMFieldDefs& made, const TVLMFieldDefs& fields) {
    if (made.Count() != fields.Count()) return false;
    for (int32_t i = 0; i < fields.Count(); ++i)
      if (made[i].Name() != fields[i].Name() || made[i].ColumnType() != fields[i].ColumnType() ||
          made[i].Size() != fields[i].Size())
        return false;
    return true;
  }

  const TVLMCursorSession& session_;
  TVLMDMLCursors* kept_;
  TVLMDMLCursors::TEntry entry_;
  TVLMLocalCursor* cursor_ = nullptr;
  bool keep_ = false;
};

int32_t FieldNumber(const TVLMFieldDefs& fields, const std::string& name) {
  int32_t no = fields.IndexOfName(name);
  if (no < 0) throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found", {name});
  return no;
}

// Binds expressions to the target table's fields, so that they read the cursor's record.
class TTableShape {
 public:
  TTableShape(TTargetCursor& cursor, const TVLMDMLTarget& target)
      : cursor_(cursor), target_(target) {}

  void Bind(TVLMExpression& expression) {
    cursor_.Shape(target_.Qualifier()).Bind(expression);
    expression.Prepare(&cursor_->TableFields());
  }

 private:
  TTargetCursor& cursor_;
  const TVLMDMLTarget& target_;
};

// Reads MEMO and BLOB values of the table's records for its expressions; nullptr for tables
// that keep no large values on disk.
std::unique_ptr<TVLMRecordValueReader> LargeValueReader(const TVLMCursorSession& session,
                                                        TVLMLocalCursor& cursor) {
  std::lock_guard<std::recursive_mutex> lock(session.Database->Lock());
  TVLMTableData* table = session.Database->FindOpenTable(cursor.TableName());
  if (!table) return nullptr;
  auto* blobs = dynamic_cast<TVLMDiskBlobManager*>(table->Store().BlobValues());
  if (!blobs) return nullptr;
  return std::make_unique<TVLMBlobRecordValueReader>(*blobs, cursor.TableFields(),
                                                     session.SessionId);
}

// VALUES expressions read no record: a column reference there names nothing.
// One shape without columns serves every statement: making a row set asks the system for
// its free memory, far too slow to do for each value.
void BindToNothing(TVLMExpression& expression) {
  static const std::unique_ptr<TVLMRowSet> none = [] {
    auto shape = std::make_unique<TVLMRowSet>();
    shape->Define({}, TVLMFieldDefs());
    return shape;
  }();
  none->Bind(expression);
}

bool IsLarge(const TVLMFieldDefs& fields, int32_t no) {
  return IsBlobStorageType(fields[no].StorageType());
}

// Stores a value into field `no` of the cursor's record, converting it to the field's type;
// large values go through a stream.
void StoreValue(TVLMLocalCursor& cursor, int32_t no, const TVLMVariant& value) {
  if (!IsLarge(cursor.TableFields(), no)) {
    cursor.SetFieldValue(no, value);
    return;
  }
  TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, no);
  if (!value.IsNull()) {
    std::string bytes;
    if (cursor.TableFields()[no].StorageType() == TVLMStorageType::WideMemo) {
      // Wide notes are kept as UTF-16 code units, low byte first.
      for (char16_t unit : value.AsWideString()) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
      }
    } else if (IsBlobStorageType(value.DataType())) {
      // Bytes as they are (MIMETOBIN and large values read back): a zero byte is data here.
      bytes.assign(reinterpret_cast<const char*>(value.Data()),
                   static_cast<size_t>(std::max<int32_t>(value.DataSize(), 0)));
    } else {
      bytes = value.AsString();
    }
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  cursor.CloseBlob(no);
  if (value.IsNull()) VLMSetFieldNull(cursor.RecordBuffer(), no, true);
}

// A field's value as it stands in the cursor's record, large values as text.
TVLMVariant ReadValue(TVLMLocalCursor& cursor, int32_t no) {
  if (!IsLarge(cursor.TableFields(), no)) return cursor.GetFieldValue(no);
  TVLMVariant value(TVLMStorageType::String);
  if (cursor.IsNull(no)) {
    value.SetNull();
    return value;
  }
  TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Read, no);
  std::string bytes(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)), '\0');
  int64_t read = stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
  cursor.CloseBlob(no);
  const TVLMStorageType type = cursor.TableFields()[no].StorageType();
  value = TVLMVariant(VLMLargeValueType(type));
  if (type == TVLMStorageType::WideMemo) {
    value.SetAsWideString(Utf16LeUnits(bytes));
    return value;
  }
  value.SetAsString(bytes);
  return value;
}

// Outside a transaction, the statement's table locked for writing before the first change, so
// that it waits its turn once instead of failing at a record halfway; let go when the statement
// has ended (its changes committed or rolled back), also after an error.
class TWriteLock {
 public:
  TWriteLock(const TVLMCursorSession& session, TVLMLocalCursor& cursor, int32_t code)
      : session_(session.SessionId) {
    if (InTransaction(session)) return;
    {
      std::lock_guard<std::recursive_mutex> lock(session.Database->Lock());
      table_ = session.Database->FindOpenTable(cursor.TableName());
    }
    // Waited for without the database lock, so other connections can let go meanwhile.
    if (!table_) return;
    if (!VLMLockForUpdate(*table_, session_, VLMStatementLockTries()))
      throw EVLMException(code, "Table is locked");
    held_ = true;
  }
  ~TWriteLock() {
    if (held_) VLMReleaseUpdateLocks(*table_, session_);
  }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  int32_t session_;
  TVLMTableData* table_ = nullptr;
  bool held_ = false;
};

// What one statement changed, so that a failure can take it all back.
class TChangeScope {
 public:
  TChangeScope(TVLMLocalCursor& cursor, const TVLMCursorSession& session,
               const TVLMSQLTransactions& transactions)
      : cursor_(cursor), session_(session), transactions_(transactions) {
    // In-memory tables keep no pages a batch could roll back: they undo change by change.
    inTransaction_ = InTransaction(session) || session.Database == &VLMMemoryDatabase();
    if (!inTransaction_) cursor_.BeginBatch();
  }
  ~TChangeScope() {
    if (!done_) Undo();
  }

  bool Remembers() const { return inTransaction_; }

  void Inserted(const TVLMRecordId& id) {
    if (inTransaction_) undo_.push_back({TUndo::Insert, id, {}, {}});
  }
  // `fieldNos` with their values before the change.
  void Updated(const TVLMRecordId& id, std::vector<int32_t> fieldNos,
               std::vector<TVLMVariant> values) {
    if (inTransaction_)
      undo_.push_back({TUndo::Update, id, std::move(fieldNos), std::move(values)});
  }
  void Deleted(std::vector<TVLMVariant> values) {
    if (inTransaction_) undo_.push_back({TUndo::Delete, {}, {}, std::move(values)});
  }

  void Commit() {
    done_ = true;
    if (inTransaction_) return;
    try {
      cursor_.EndBatch();
    } catch (...) {
      session_.Database->RollbackSession(session_.SessionId);
      throw;
    }
  }

 private:
  struct TUndo {
    enum TKind { Insert, Update, Delete } Kind;
    TVLMRecordId Id;
    std::vector<int32_t> FieldNos;
    std::vector<TVLMVariant> Values;
  };

  void Undo() noexcept {
    done_ = true;
    try {
      cursor_.Cancel();
      if (!inTransaction_) {
        cursor_.CancelBatch();
        return;
      }
      for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) UndoOne(*it);
    } catch (...) {
      // The statement could not be taken back change by change: the whole transaction goes,
      // rather than leave half a statement in it.
      try {
        if (transactions_.Available() && InTransaction(session_)) transactions_.Rollback();
        session_.Database->RollbackSession(session_.SessionId);
      } catch (...) {
      }
    }
  }

  void UndoOne(const TUndo& undo) {
    switch (undo.Kind) {
      case TUndo::Insert:
        if (!cursor_.GotoRecordId(undo.Id)) throw EVLMEngineError(kVLMStatusDeleteFailed, "");
        CheckStatus(cursor_.Delete(), cursor_);
        break;
      case TUndo::Update:
        if (!cursor_.GotoRecordId(undo.Id)) throw EVLMEngineError(kVLMStatusUpdateFailed, "");
        cursor_.Edit();
        for (size_t i = 0; i < undo.FieldNos.size(); ++i)
          StoreValue(cursor_, undo.FieldNos[i], undo.Values[i]);
        CheckStatus(cursor_.Post(false), cursor_);
        break;
      case TUndo::Delete:
        cursor_.InitRecord(false);
        for (size_t i = 0; i < undo.Values.size(); ++i)
          StoreValue(cursor_, static_cast<int32_t>(i), undo.Values[i]);
        CheckStatus(cursor_.Post(true), cursor_);
        break;
    }
  }

  TVLMLocalCursor& cursor_;
  const TVLMCursorSession& session_;
  const TVLMSQLTransactions& transactions_;
  bool inTransaction_ = false;
  bool done_ = false;
  std::vector<TUndo> undo_;
};

[[noreturn]] void RaiseValueCount(size_t names, size_t values, int32_t line, int32_t column) {
  throw EVLMException(kVLMErrValueCount,
                      "Number of field names doesn't equal to the number of field values: %d <> "
                      "%d. Found at line %d, column %d",
                      {static_cast<int64_t>(names), static_cast<int64_t>(values), line, column});
}

[[noreturn]] void RaiseUnvalued(const TVLMFieldDefs& fields, int32_t no) {
  throw EVLMException(
      kVLMErrParamUndefined, "Parameter Value undefined (FieldName='%s', Type='%s')",
      {fields[no].Name(),
       std::string(ColumnTypeName(StorageTypeToColumnType(fields[no].StorageType())))});
}

// `own` is the statement's database, which the query reads; `session` is the target's.
int64_t RunInsert(const TVLMCursorSession& own, const TVLMCursorSession& session,
                  const TVLMSQLTransactions& transactions, TVLMSQLInsert& insert,
                  TVLMDMLCursors* kept) {
  // The query runs to its end before the first record goes in, so a query over the target
  // table sees none of the new records.
  TVLMSelectResult selected;
  if (insert.Query) selected = VLMRunSelect(own, *insert.Query, false);
  TTargetCursor cursor(session, insert.Target, kept);
  const TVLMFieldDefs& fields = cursor->TableFields();
  std::vector<int32_t> targets;
  targets.reserve(static_cast<size_t>(fields.Count()));
  if (insert.Columns.empty()) {
    for (int32_t i = 0; i < fields.Count(); ++i) targets.push_back(i);
  } else {
    for (const std::string& name : insert.Columns) targets.push_back(FieldNumber(fields, name));
  }
  auto checkWidth = [&](size_t values, size_t row) {
    // Without a column list fewer values than fields leave the rest at their defaults.
    if (insert.Columns.empty() ? values > targets.size() : values != targets.size()) {
      auto [line, column] =
          row < insert.RowPositions.size()
              ? insert.RowPositions[row]
              : std::pair<int32_t, int32_t>(insert.Target.Line, insert.Target.Column);
      RaiseValueCount(targets.size(), values, line, column);
    }
  };
  if (insert.Query) checkWidth(static_cast<size_t>(selected.Rows->ColumnCount()), 0);
  for (size_t r = 0; r < insert.Rows.size(); ++r) {
    checkWidth(insert.Rows[r].size(), r);
    // A constant reads nothing, so it has nothing to bind.
    for (auto& value : insert.Rows[r])
      if (!value->Root() || !value->Root()->IsConstant()) BindToNothing(*value);
  }

  std::optional<TWriteLock> writeLock;
  if (insert.Query) writeLock.emplace(session, *cursor, kVLMErrTableLockedForInsert);
  TChangeScope scope(*cursor, session, transactions);
  int64_t count = 0;
  auto post = [&] {
    CheckStatus(cursor->Post(true), *cursor);
    scope.Inserted(cursor->CurrentRecordId());
    ++count;
  };
  if (insert.Query) {
    TVLMRowSet& rows = *selected.Rows;
    for (int64_t r = 0; r < rows.RowCount(); ++r) {
      cursor->InitRecord(true);
      for (int32_t c = 0; c < rows.ColumnCount(); ++c)
        StoreValue(*cursor, targets[static_cast<size_t>(c)], rows.Value(r, c));
      post();
    }
  } else {
    for (size_t r = 0; r < insert.Rows.size(); ++r) {
      auto& row = insert.Rows[r];
      cursor->InitRecord(true);
      for (size_t c = 0; c < row.size(); ++c) {
        if (r < insert.Unvalued.size() && c < insert.Unvalued[r].size() && insert.Unvalued[r][c])
          RaiseUnvalued(fields, targets[c]);
        StoreValue(*cursor, targets[c], row[c]->Value());
      }
      post();
    }
  }
  scope.Commit();
  cursor.Succeeded();
  return count;
}

// The records of the one index range the condition narrows the table to, in table order;
// nullopt when it narrows to no single range (no index condition, several ranges, or an empty
// table). The records are candidates only: the caller still checks each against the condition.
std::optional<std::vector<TVLMRecordId>> RangeCandidates(const TVLMCursorSession& session,
                                                         const TVLMLocalCursor& cursor,
                                                         const TVLMExpression& where) {
  std::vector<TVLMIndexCondition> conditions;
  where.CollectIndexConditions(conditions);
  if (conditions.empty()) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(session.Database->Lock());
  TVLMTableData* table = session.Database->FindOpenTable(cursor.TableName());
  if (!table || table->Records().RecordCount() == 0) return std::nullopt;
  TVLMScanPlanner planner(*table, session.SessionId);
  const TVLMScanPlan plan = planner.Plan(conditions, -1, {}, {});
  if (plan.NoRecord) return std::vector<TVLMRecordId>();
  if (plan.Ranges.size() != 1) return std::nullopt;
  std::vector<std::pair<int64_t, TVLMRecordId>> found;
  const TVLMRecordManager& records = table->Records();
  planner.WalkRange(plan.Ranges[0], [&](const TVLMRecordId& id) {
    found.emplace_back(records.BitNumber(id), id);
    return true;
  });
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TVLMRecordId> ids;
  ids.reserve(found.size());
  for (const auto& entry : found) ids.push_back(entry.second);
  return ids;
}

// The records that pass `where` (all records without it), in table order.
std::vector<TVLMRecordId> QualifyingRecords(const TVLMCursorSession& session,
                                            TVLMLocalCursor& cursor, TTableShape& shape,
                                            std::unique_ptr<TVLMExpression> where,
                                            TVLMRecordValueReader* largeValues) {
  std::optional<std::vector<TVLMRecordId>> candidates;
  if (where) {
    shape.Bind(*where);
    where->SetLargeValueReader(largeValues);
    // A key lookup reads the few records its index range names; the cursor's own planning
    // would mark them in a bitmap as large as the table first.
    candidates = RangeCandidates(session, cursor, *where);
    cursor.SetScanExpression(std::move(where));
  }
  std::vector<TVLMRecordId> ids;
  if (candidates) {
    // Going to a record checks it against the cursor's condition.
    for (const TVLMRecordId& id : *candidates)
      if (cursor.GotoRecordId(id)) ids.push_back(id);
  } else {
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      ids.push_back(cursor.CurrentRecordId());
  }
  cursor.SetScanExpression(nullptr);
  return ids;
}

int64_t RunUpdate(const TVLMCursorSession& session, const TVLMSQLTransactions& transactions,
                  TVLMSQLUpdate& update, TVLMDMLCursors* kept) {
  TTargetCursor cursor(session, update.Target, kept);
  TTableShape shape(cursor, update.Target);
  const TVLMFieldDefs& fields = cursor->TableFields();
  std::vector<int32_t> targets;
  for (TVLMSQLSetItem& item : update.Items) {
    if (!item.Qualifier.empty() && !VLMSameObjectName(item.Qualifier, update.Target.Qualifier()))
      throw EVLMException(
          kVLMErrInvalidTableName,
          "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
          {update.Target.TableName, update.Target.Alias, item.Qualifier});
    targets.push_back(FieldNumber(fields, item.Column));
    shape.Bind(*item.Value);
  }
  // Taken before the records are sought: taking it may reread what another connection committed.
  TWriteLock writeLock(session, *cursor, kVLMErrTableLockedForChange);
  auto largeValues = LargeValueReader(session, *cursor);
  for (TVLMSQLSetItem& item : update.Items) item.Value->SetLargeValueReader(largeValues.get());
  std::vector<TVLMRecordId> ids =
      QualifyingRecords(session, *cursor, shape, std::move(update.Where), largeValues.get());

  TChangeScope scope(*cursor, session, transactions);
  std::vector<TVLMVariant> values(targets.size());
  for (const TVLMRecordId& id : ids) {
    if (!cursor->GotoRecordId(id))
      throw EVLMEngineError(-6, "Record was deleted by another process");
    cursor->Edit();
    CheckStatus(cursor->Status(), *cursor);
    // Every SET value reads the record as it was before any of them is stored.
    {
      std::lock_guard<std::recursive_mutex> lock(session.Database->Lock());
      for (size_t i = 0; i < targets.size(); ++i) {
        if (update.Items[i].Unvalued) RaiseUnvalued(fields, targets[i]);
        update.Items[i].Value->SetRecord(cursor->RecordBuffer());
        values[i] = update.Items[i].Value->Value();
      }
    }
    std::vector<TVLMVariant> old;
    if (scope.Remembers())
      for (int32_t no : targets) old.push_back(ReadValue(*cursor, no));
    for (size_t i = 0; i < targets.size(); ++i) StoreValue(*cursor, targets[i], values[i]);
    CheckStatus(cursor->Post(false), *cursor);
    scope.Updated(id, targets, std::move(old));
  }
  scope.Commit();
  cursor.Succeeded();
  return static_cast<int64_t>(ids.size());
}

int64_t RunDelete(const TVLMCursorSession& session, const TVLMSQLTransactions& transactions,
                  TVLMSQLDelete& remove, TVLMDMLCursors* kept) {
  TTargetCursor cursor(session, remove.Target, kept);
  TTableShape shape(cursor, remove.Target);
  TWriteLock writeLock(session, *cursor, kVLMErrTableLockedForChange);
  auto largeValues = LargeValueReader(session, *cursor);
  std::vector<TVLMRecordId> ids =
      QualifyingRecords(session, *cursor, shape, std::move(remove.Where), largeValues.get());
  TChangeScope scope(*cursor, session, transactions);
  const int32_t fieldCount = cursor->TableFields().Count();
  for (const TVLMRecordId& id : ids) {
    if (!cursor->GotoRecordId(id))
      throw EVLMEngineError(-7, "Record was deleted by another process");
    std::vector<TVLMVariant> old;
    if (scope.Remembers())
      for (int32_t no = 0; no < fieldCount; ++no) old.push_back(ReadValue(*cursor, no));
    CheckStatus(cursor->Delete(), *cursor);
    scope.Deleted(std::move(old));
  }
  scope.Commit();
  cursor.Succeeded();
  return static_cast<int64_t>(ids.size());
}

}  // namespace

TVLMTableLockTries VLMStatementLockTries() {
  if (lockTries.load() > 0) return {lockTries.load(), lockPauseMs.load()};
  return {1125, 80};
}

void VLMSetStatementLockTries(TVLMTableLockTries tries) {
  lockPauseMs = tries.PauseMs;
  lockTries = tries.Tries;
}

TVLMDMLCursors::~TVLMDMLCursors() {
  Clear();
}

TVLMDMLCursors::TEntry::TEntry() = default;
TVLMDMLCursors::TEntry::TEntry(TEntry&&) noexcept = default;
TVLMDMLCursors::TEntry& TVLMDMLCursors::TEntry::operator=(TEntry&&) noexcept = default;
TVLMDMLCursors::TEntry::~TEntry() = default;

TVLMDMLCursors::TEntry TVLMDMLCursors::Take(const std::string& table) {
  for (auto it = cursors_.begin(); it != cursors_.end(); ++it) {
    if (!VLMSameObjectName(it->Cursor->TableName(), table)) continue;
    TEntry entry = std::move(*it);
    cursors_.erase(it);
    return entry;
  }
  return {};
}

void TVLMDMLCursors::Keep(TEntry entry) {
  if (entry.Cursor) cursors_.push_back(std::move(entry));
}

void TVLMDMLCursors::Clear() {
  for (auto& entry : cursors_) CloseQuietly(*entry.Cursor);
  cursors_.clear();
}

bool VLMRunDataStatement(const TSQLCommand& command, const TVLMCursorSession& session,
                         const TVLMSQLTransactions& transactions, int64_t& rows,
                         TVLMDMLCursors* kept) {
  if (command.TokenCount == 0 || command.Tokens.empty()) return false;
  const TToken& first = command.Tokens[0];
  // A table of another database runs outside this connection's transaction and kept cursors.
  const TVLMSQLTransactions none;
  if (IsWord(first, rwINSERT)) {
    auto insert = VLMParseInsert(command);
    const TVLMTargetDatabase where(session, insert->Target.InMemory, insert->Target.DatabaseName,
                                   insert->Target.Password);
    rows += RunInsert(session, where.Session(), where.Own() ? transactions : none, *insert,
                      where.Own() ? kept : nullptr);
    return true;
  }
  if (IsWord(first, rwUPDATE)) {
    auto update = VLMParseUpdate(command);
    const TVLMTargetDatabase where(session, update->Target.InMemory, update->Target.DatabaseName,
                                   update->Target.Password);
    rows += RunUpdate(where.Session(), where.Own() ? transactions : none, *update,
                      where.Own() ? kept : nullptr);
    return true;
  }
  if (IsWord(first, rwDELETE)) {
    auto remove = VLMParseDelete(command);
    const TVLMTargetDatabase where(session, remove->Target.InMemory, remove->Target.DatabaseName,
                                   remove->Target.Password);
    rows += RunDelete(where.Session(), where.Own() ? transactions : none, *remove,
                      where.Own() ? kept : nullptr);
    return true;
  }
  return false;
}

}  // namespace vlm
