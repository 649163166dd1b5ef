// The dataset sources over an engine table cursor: the calls they pass on to the cursor alike,
// and the source over one table of an open connection (a table cursor in the connection's
// session, with filters and Locate conditions parsed from text).
#include "dataset/data_set_cursor.h"

#include <mutex>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/sql/expression.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"
#include "engine/tables/temp_table.h"

namespace vlm {

// Takes ownership of the cursor and shares the engine state. The forwarding methods below
// dereference cursor_ without a check, so it must not be null.
TVLMLocalCursorSource::TVLMLocalCursorSource(std::shared_ptr<TVLMDatabaseData> engine,
                                             std::unique_ptr<TVLMLocalCursor> cursor)
    : engine_(std::move(engine)), cursor_(std::move(cursor)) {}

// Builds the source over one table of an open connection. The engine state comes from the
// session's data, and the cursor runs in a connection session. The table is only named here; Open
// opens it.
TVLMTableCursorSource::TVLMTableCursorSource(TVLMDatabase& database, std::string tableName) {
  TVLMDatabaseSession* session = database.SessionObject();
  // A database without a session object counts as closed, so construction fails before any cursor
  // exists.
  if (session == nullptr)
    throw EDatabaseError("Cannot perform this operation on a closed database");
  engine_ = VLMTableEngineFor(session->Data());
  cursor_ = std::make_unique<TVLMLocalCursor>(VLMConnectionSession(database, *engine_));
  cursor_->SetTableName(std::move(tableName));
}

// Builds the source directly over an engine state, in table session 0. The aliasing shared_ptr
// with an empty owner points at engine but never deletes it.
TVLMTableCursorSource::TVLMTableCursorSource(TVLMDatabaseData& engine, std::string tableName)
    // Not owned: the state lives for the whole process.
    : TVLMLocalCursorSource(std::shared_ptr<TVLMDatabaseData>(std::shared_ptr<void>(), &engine),
                            std::make_unique<TVLMLocalCursor>(VLMTableSession(engine, 0))) {
  cursor_->SetTableName(std::move(tableName));
}

// Any exception from closing the table is swallowed, because an exception leaving a destructor
// would terminate the program.
TVLMLocalCursorSource::~TVLMLocalCursorSource() {
  try {
    cursor_->CloseTable();
  } catch (...) {
  }
}

// Runs under the engine's recursive lock. The chosen index name is cleared before OpenTable and
// applied again afterwards. This lets SetIndexName check it against the indexes of the now-open
// table, so an unknown name raises 10325 here.
void TVLMTableCursorSource::Open() {
  std::lock_guard<std::recursive_mutex> lock(engine_->Lock());
  const std::string index = cursor_->IndexName();
  cursor_->SetIndexName("");
  cursor_->OpenTable();
  // If the engine holds no open table data under this name, the cursor is closed again before
  // 20001 is raised.
  TVLMTableData* table = engine_->FindOpenTable(cursor_->TableName());
  if (table == nullptr) {
    cursor_->CloseTable();
    throw EVLMException(20001, "Error creating table handle");
  }
  // The table's constraints and indexes are kept; indexes_ is what SetIndexName checks names
  // against.
  constraints_ = table->Constraints();
  indexes_ = table->Indexes();
  if (!index.empty()) SetIndexName(index);
}

void TVLMLocalCursorSource::Close() {
  cursor_->CloseTable();
}

bool TVLMLocalCursorSource::Active() const {
  return cursor_->Active();
}

const TVLMFieldDefs& TVLMLocalCursorSource::Fields() const {
  return cursor_->TableFields();
}

const std::string& TVLMLocalCursorSource::IndexName() const {
  return cursor_->IndexName();
}

void TVLMLocalCursorSource::SetIndexName(const std::string& name) {
  // The check applies only to an active cursor and a non-empty name. An empty name clears the
  // index. Before Open, any name is accepted, and Open checks it when applying it again.
  if (cursor_->Active() && !name.empty() && indexes_.IndexOfName(name) < 0)
    throw EVLMException(10325, "Cannot find index %s", {name});
  cursor_->SetIndexName(name);
}

std::span<uint8_t> TVLMLocalCursorSource::Buffer() {
  // The span is the in-memory record length plus 7 bytes for the bookmark area (record id and flag
  // byte), matching kBookmarkSize.
  return {cursor_->RecordBuffer(),
          static_cast<size_t>(cursor_->TableFields().MemoryRecordLength()) + 7};
}

TVLMRecordId TVLMLocalCursorSource::CurrentRecordId() const {
  return cursor_->CurrentRecordId();
}

int TVLMLocalCursorSource::GetRecord(TVLMGetRecordMode mode) {
  return cursor_->GetRecord(mode);
}

void TVLMLocalCursorSource::First() {
  cursor_->First();
}

void TVLMLocalCursorSource::Last() {
  cursor_->Last();
}

bool TVLMLocalCursorSource::GotoRecordId(const TVLMRecordId& id) {
  return cursor_->GotoRecordId(id);
}

bool TVLMLocalCursorSource::RecordVisible(const TVLMRecordId& id) {
  return cursor_->RecordVisible(id);
}

int64_t TVLMLocalCursorSource::RecordCount() {
  return cursor_->RecordCount();
}

int64_t TVLMLocalCursorSource::GetRecNo() {
  return cursor_->GetRecNo();
}

void TVLMLocalCursorSource::SetRecNo(int64_t number) {
  cursor_->SetRecNo(number);
}

void TVLMLocalCursorSource::InitRecord() {
  cursor_->InitRecord(true);
}

void TVLMLocalCursorSource::Edit() {
  cursor_->Edit();
}

void TVLMLocalCursorSource::Cancel() {
  cursor_->CloseBlobStreams(true);
  cursor_->Cancel();
}

int32_t TVLMLocalCursorSource::Post(bool inserting) {
  return cursor_->Post(inserting);
}

int32_t TVLMLocalCursorSource::Delete() {
  return cursor_->Delete();
}

const std::string& TVLMLocalCursorSource::StatusText() const {
  return cursor_->StatusText();
}

void TVLMTableCursorSource::SetFilter(std::string_view text, bool caseInsensitive, bool partial) {
  // An empty text, or one of only spaces, tabs, CR or LF, clears the filter instead of being
  // parsed.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    cursor_->ClearFilter();
    return;
  }
  // Parsed before it replaces the filter in force, so a bad text changes nothing.
  auto filter = TVLMExpression::ParseFilter(cursor_->TableFields(), text, caseInsensitive, partial);
  // The parsed filter is given the cursor's large-value reader before the cursor takes it over.
  filter->SetLargeValueReader(&cursor_->LargeValueReader());
  cursor_->SetFilter(std::move(filter));
}

void TVLMLocalCursorSource::ClearFilter() {
  cursor_->ClearFilter();
}

void TVLMLocalCursorSource::SetFilterCallback(TVLMFilterCallback callback) {
  cursor_->SetFilterCallback(std::move(callback));
}

bool TVLMTableCursorSource::Locate(std::string_view fieldNames,
                                   const std::vector<TVLMVariant>& keys, bool caseInsensitive,
                                   bool partial) {
  // BuildKeyCondition takes partial before caseInsensitive, the reverse of this method's parameter
  // order. The condition lives only for this one Locate call.
  auto condition = TVLMExpression::BuildKeyCondition(cursor_->TableFields(), fieldNames, keys,
                                                     partial, caseInsensitive);
  condition->SetLargeValueReader(&cursor_->LargeValueReader());
  return cursor_->Locate(*condition);
}

TVLMStream& TVLMLocalCursorSource::OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) {
  return cursor_->OpenBlob(mode, fieldNo);
}

void TVLMLocalCursorSource::CloseBlob(int32_t fieldNo) {
  cursor_->CloseBlob(fieldNo);
}

}  // namespace vlm
