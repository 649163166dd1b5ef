// The dataset base: opening over a cursor source, navigation, editing with its events in order,
// filters, Locate, bookmarks and the notifications of data sources.
#include "dataset/data_set.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "dataset/blob_stream.h"
#include "dataset/data_source.h"
#include "dataset/def_conversion.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "engine/file/session.h"
#include "engine/sql/expression.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {
namespace {

// The EVLMException codes paired with kNotOpened and kReadOnly differ by caller: 10029 for Post,
// 10068 for Delete, 10075 for the inserts, and 10077, 10032 and 10069 for the read-only refusals
// of insert, post and delete. Edit raises the read-only text as a plain EDatabaseError.
constexpr const char* kClosedDataSet = "Cannot perform this operation on a closed dataset";
constexpr const char* kOpenDataSet = "Cannot perform this operation on an open dataset";
constexpr const char* kNotOpened = "Dataset is not opened";
constexpr const char* kReadOnly = "Dataset is in read only mode";
// The internal-consistency error of a dataset whose cursor is missing.
constexpr int32_t kVLMErrNoCursor = 10010;

// Edit and Insert are the two states that hold an unposted record buffer. Close, Cancel,
// CheckBrowseMode and HasRecordToRead all branch on this test.
bool IsEditing(TVLMDataSetState state) {
  return state == TVLMDataSetState::Edit || state == TVLMDataSetState::Insert;
}

// Turns a nonzero status from the cursor's Post or Delete into a message. -8 and every unlisted
// code use the cursor's own status text; an unlisted code with empty text gives, for example,
// "Error -20" for status -20.
std::string StatusMessage(int32_t status, const std::string& cursorText) {
  switch (status) {
    case -1:
      return "Error adding record";
    case -2:
      return "Error updating record";
    case -3:
      return "Error deleting record";
    case -4:
    case -5:
      return "Record was modified by another process";
    case -6:
    case -7:
      return "Record was deleted by another process";
    case -8:
      return cursorText;
    case -9:
    case -10:
    case -11:
      return "This operation is not allowed on a temporary table";
    case -12:
      return "Record is locked";
    case -13:
      return "Table is locked";
    default:
      return cursorText.empty() ? "Error " + std::to_string(status) : cursorText;
  }
}

}  // namespace

// ---- Definitions ---------------------------------------------------------------------------

TVLMDataSetFieldDef& TVLMDataSetFieldDefs::Add(std::string name, TVLMFieldType dataType,
                                               bool required, int32_t size) {
  // The definition is filled by value and moved into items_, and the stored element is returned so
  // callers can adjust it further.
  TVLMDataSetFieldDef def;
  def.Name = std::move(name);
  def.DataType = dataType;
  def.Required = required;
  def.Size = size;
  return items_.emplace_back(std::move(def));
}

// A linear scan compared with VLMSameObjectName. With duplicate names the first position wins; -1
// means no match.
int32_t TVLMDataSetFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (VLMSameObjectName(items_[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

// Same pattern as the field definitions: build, move in, return the stored element.
TVLMDataSetIndexDef& TVLMDataSetIndexDefs::Add(std::string name, std::string fields, bool primary,
                                               bool unique) {
  TVLMDataSetIndexDef def;
  def.Name = std::move(name);
  def.Fields = std::move(fields);
  def.Primary = primary;
  def.Unique = unique;
  return items_.emplace_back(std::move(def));
}

int32_t TVLMDataSetIndexDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (VLMSameObjectName(items_[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

// ---- Life and connection -------------------------------------------------------------------

TVLMDataSet::TVLMDataSet() {
  // Computed field defaults and condition texts of the tables are evaluated by the expression
  // layer, whichever way a program reaches its tables.
  VLMRegisterDefaultExpressions();
}

// DoClose is used instead of Close, so a pending edit is dropped without BeforeCancel or
// AfterCancel. Errors are swallowed because a destructor must not throw. Sources are detached from
// a copy of sources_, so the loop stays valid if Detach changes that list.
TVLMDataSet::~TVLMDataSet() {
  try {
    DoClose();
  } catch (...) {
  }
  for (TVLMDataSource* source : std::vector<TVLMDataSource*>(sources_)) source->Detach();
}

// Only allowed while closed. The uppercase copy makes the "MEMORY" test case-insensitive, so
// "memory" also sets inMemory_, which Attach and the in-memory path read later.
void TVLMDataSet::SetDatabaseName(const std::string& name) {
  if (Active()) throw EDatabaseError(kOpenDataSet);
  databaseName_ = name;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  inMemory_ = upper == "MEMORY";
}

void TVLMDataSet::SetSessionName(const std::string& name) {
  if (Active()) throw EDatabaseError(kOpenDataSet);
  sessionName_ = name;
}

// The connection's name is taken only when DatabaseName is still empty, so a name set earlier
// wins.
void TVLMDataSet::SetDatabase(TVLMDatabase* database) {
  if (Active()) throw EDatabaseError(kOpenDataSet);
  database_ = database;
  if (database != nullptr && databaseName_.empty()) databaseName_ = database->DatabaseName();
}

// Resolution order: an already attached connection; then the explicit database_; then a connection
// of the same name in the named session, looked up under the session list's lock; and last a
// temporary owned connection whose file name is the database name.
TVLMDatabase& TVLMDataSet::Attach() {
  if (attached_ != nullptr) return *attached_;
  TVLMDatabase* db = database_;
  if (db == nullptr) {
    if (databaseName_.empty()) throw EDatabaseError("DatabaseName property is blank");
    if (inMemory_) throw EDatabaseError("The in-memory database is not available");
    TVLMSessionList& sessions = TVLMSessionList::Instance();
    std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
    TVLMSession* session = sessions.Find(sessionName_);
    if (session == nullptr) throw EVLMException(20002, "Invalid session name '%s'", {sessionName_});
    for (TVLMDatabase* candidate : session->Databases())
      if (VLMSameObjectName(candidate->DatabaseName(), databaseName_)) {
        db = candidate;
        break;
      }
    if (db == nullptr) {
      // No connection of that name: a temporary one, with the name as the file name.
      ownDatabase_ = std::make_unique<TVLMDatabase>();
      ownDatabase_->SetSessionName(sessionName_);
      ownDatabase_->SetDatabaseName(databaseName_);
      ownDatabase_->SetDatabaseFileName(databaseName_);
      db = ownDatabase_.get();
    }
  }
  // If opening fails, only an owned temporary connection is dropped, and attached_ stays null so
  // the next Open resolves again. When db came from database_ or the session, ownDatabase_ is
  // already empty.
  try {
    if (!db->Connected()) db->Open();
  } catch (...) {
    ownDatabase_.reset();
    throw;
  }
  attached_ = db;
  // A connection that closes first takes its datasets down with it, so none is left holding a
  // cursor on a session that is gone.
  closeListener_ = db->AddCloseListener([this] {
    try {
      Close();
    } catch (...) {
      // The connection closes regardless.
    }
    // Detach runs even when Close returned early on an inactive dataset, so the listener is
    // removed and any owned connection is closed.
    Detach();
  });
  return *db;
}

// The listener is removed while attached_ still points at its connection. The owned connection is
// moved out before its Close, so ownDatabase_ is already empty while that Close runs.
void TVLMDataSet::Detach() {
  if (attached_ != nullptr && closeListener_ != 0) attached_->RemoveCloseListener(closeListener_);
  closeListener_ = 0;
  attached_ = nullptr;
  if (ownDatabase_) {
    std::unique_ptr<TVLMDatabase> own = std::move(ownDatabase_);
    own->Close();
  }
}

void TVLMDataSet::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

// The default for datasets without an in-memory cursor. Open reaches it whenever
// UsesMemoryDatabase is true.
std::unique_ptr<TVLMDataSetCursor> TVLMDataSet::CreateMemoryCursor() {
  throw EDatabaseError("The in-memory database is not available");
}

// Opening an open dataset does nothing. State is assigned directly rather than through SetState,
// so sources hear nothing until the loop after success. Opening covers the definitions and filter,
// and Browse is set before the first record is read.
void TVLMDataSet::Open() {
  if (Active()) return;
  // The in-memory database has no connection to attach to.
  TVLMDatabase* db = UsesMemoryDatabase() ? nullptr : &Attach();
  try {
    cursor_ = db == nullptr ? CreateMemoryCursor() : CreateCursor(*db);
    if (!cursor_) throw EVLMException(20001, "Error creating table handle");
    cursor_->Open();
    state_ = TVLMDataSetState::Opening;
    InitFieldDefs();
    ApplyFilter();
    AfterCursorOpened();
    state_ = TVLMDataSetState::Browse;
    ReadFirst();
  } catch (...) {
    state_ = TVLMDataSetState::Inactive;
    try {
      if (cursor_) cursor_->Close();
    } catch (...) {
    }
    cursor_.reset();
    if (!persistentFields_) fields_.clear();
    Detach();
    throw;
  }
  for (TVLMDataSource* source : std::vector<TVLMDataSource*>(sources_))
    source->NotifyStateChange(state_);
  NotifyDataChange(nullptr);
}

// Each shown entry maps a dataset position to an engine field number. An empty list means every
// engine field in table order, under its own name. For example, shown {3, "Total"} at position 0
// binds dataset field 0 to engine field 3.
void TVLMDataSet::InitFieldDefs() {
  const TVLMFieldDefs& fields = cursor_->Fields();
  const TVLMAdvFieldDefs adv = VLMAdvFieldDefsFromEngine(fields, cursor_->Constraints());
  std::vector<TVLMShownField> shown = cursor_->ShownFields();
  if (shown.empty())
    for (int32_t i = 0; i < adv.Count(); ++i) shown.push_back({i, adv[i].Name, {}});
  fieldDefs_.Clear();
  for (const TVLMShownField& field : shown) {
    // A shown entry naming an engine field outside the table's definitions is treated as a missing
    // cursor (10010).
    if (field.FieldNo < 0 || field.FieldNo >= adv.Count())
      throw EVLMException(kVLMErrNoCursor, "Nil pointer occured");
    const TVLMAdvFieldDef& def = adv[field.FieldNo];
    fieldDefs_.Add(field.Name, def.DataType, def.Required, def.Size);
  }
  if (!persistentFields_) {
    fields_.clear();
    for (int32_t i = 0; i < fieldDefs_.Count(); ++i) {
      const TVLMDataSetFieldDef& def = fieldDefs_[i];
      fields_.push_back(VLMCreateField(*this, def.Name, def.DataType, def.Size, def.Required));
      fields_.back()->Bind(i, shown[static_cast<size_t>(i)].FieldNo);
      fields_.back()->SetDisplayLabel(shown[static_cast<size_t>(i)].DisplayName);
    }
    return;
  }
  // Persistent fields keep their own order and are matched to shown fields by name. A name the
  // table does not show raises 30343 and fails the whole Open.
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int32_t shownNo = fieldDefs_.IndexOf(fields_[i]->FieldName());
    if (shownNo < 0) throw EVLMException(30343, "Field '%s' not found", {fields_[i]->FieldName()});
    fields_[i]->Bind(static_cast<int32_t>(i), shown[static_cast<size_t>(shownNo)].FieldNo);
  }
}

// A pending edit is cancelled with its events before the cursor goes, so nothing unposted reaches
// the table.
void TVLMDataSet::Close() {
  if (!Active()) return;
  if (IsEditing(state_)) Cancel();
  DoClose();
}

// It also runs while a cursor exists on an inactive dataset. State turns Inactive before the
// cursor closes, so sources see the closed state even if the cursor's Close throws. In that case
// the dataset still detaches and then rethrows.
void TVLMDataSet::DoClose() {
  if (!Active() && !cursor_) return;
  std::unique_ptr<TVLMDataSetCursor> cursor = std::move(cursor_);
  editCopy_.clear();
  hasRecord_ = false;
  bof_ = eof_ = true;
  modified_ = false;
  savedValid_ = false;
  if (persistentFields_) {
    // Persistent fields survive closing, unbound with engine field -1 until the next Open binds
    // them again.
    for (auto& field : fields_) field->Bind(field->Index(), -1);
  } else {
    fields_.clear();
  }
  SetState(TVLMDataSetState::Inactive);
  try {
    if (cursor) cursor->Close();
  } catch (...) {
    cursor.reset();
    Detach();
    throw;
  }
  cursor.reset();
  Detach();
  NotifyDataChange(nullptr);
}

// ---- Fields --------------------------------------------------------------------------------

TVLMField* TVLMDataSet::FindField(std::string_view name) const {
  // Returns the first field whose name matches by VLMSameObjectName, or null; FieldByName turns
  // null into error 30343.
  for (const auto& field : fields_)
    if (VLMSameObjectName(field->FieldName(), name)) return field.get();
  return nullptr;
}

TVLMField& TVLMDataSet::FieldByName(std::string_view name) const {
  TVLMField* field = FindField(name);
  if (field == nullptr) throw EVLMException(30343, "Field '%s' not found", {std::string(name)});
  return *field;
}

// Adding any field makes the field list persistent: from then on Open binds these fields by name
// instead of generating one per table field. The engine number stays -1 until then.
TVLMField& TVLMDataSet::AddField(std::string name, TVLMFieldType dataType, int32_t size,
                                 bool required) {
  if (Active()) throw EDatabaseError(kOpenDataSet);
  if (FindField(name) != nullptr) throw EVLMException(10424, "Duplicate field name %s", {name});
  persistentFields_ = true;
  fields_.push_back(VLMCreateField(*this, std::move(name), dataType, size, required));
  fields_.back()->Bind(static_cast<int32_t>(fields_.size()) - 1, -1);
  return *fields_.back();
}

void TVLMDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(kClosedDataSet);
}

TVLMDataSetCursor& TVLMDataSet::CursorSource() const {
  // Raises 10010 rather than returning null, so callers may use the reference without testing it.
  if (!cursor_) throw EVLMException(kVLMErrNoCursor, "Nil pointer occured");
  return *cursor_;
}

// During a filter callback, fields read the candidate record supplied by the cursor instead of the
// cursor buffer. Either way only the first MemoryRecordLength bytes are exposed.
std::span<const uint8_t> TVLMDataSet::ReadRecord() const {
  const size_t length = static_cast<size_t>(CursorSource().Fields().MemoryRecordLength());
  if (state_ == TVLMDataSetState::Filter && filterRecord_ != nullptr)
    return {filterRecord_, length};
  return CursorSource().Buffer().first(length);
}

// In Filter state a record is readable only while a candidate is being judged. Otherwise it is
// readable with a current record or during Edit or Insert.
bool TVLMDataSet::HasRecordToRead() const {
  if (!cursor_) return false;
  if (state_ == TVLMDataSetState::Filter) return filterRecord_ != nullptr;
  return hasRecord_ || IsEditing(state_);
}

// Requires Edit or Insert (10007) and a writable field. For an unbound field, the CursorSource
// call raises 10010 when there is no cursor.
void TVLMDataSet::CheckCanModifyField(const TVLMField& field) const {
  CheckActive();
  if (!IsEditing(state_)) throw EVLMException(10007, "Dataset not in edit or insert mode");
  if (field.ReadOnly())
    throw EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
  if (field.FieldNo() < 0) CursorSource();
}

// Sets modified_ and tells sources which field changed; a BLOB stream's Close reaches this after
// writing.
void TVLMDataSet::FieldChanged(TVLMField& field) {
  modified_ = true;
  NotifyDataChange(&field);
}

void TVLMDataSet::AddDataSource(TVLMDataSource* source) {
  // A source added twice is kept once, so it is notified once per event.
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
    sources_.push_back(source);
}

void TVLMDataSet::RemoveDataSource(TVLMDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void TVLMDataSet::SetState(TVLMDataSetState state) {
  // Setting the current state again notifies nobody.
  if (state == state_) return;
  state_ = state;
  for (TVLMDataSource* source : std::vector<TVLMDataSource*>(sources_))
    source->NotifyStateChange(state);
}

void TVLMDataSet::NotifyDataChange(TVLMField* field) {
  for (TVLMDataSource* source : std::vector<TVLMDataSource*>(sources_))
    source->NotifyDataChange(field);
}

void TVLMDataSet::Run(const TNotifyEvent& event) {
  if (event) event(*this);
}

// ---- Reading records -----------------------------------------------------------------------

void TVLMDataSet::SetEmpty() {
  // An empty position has both ends true, which stops MoveBy in either direction.
  hasRecord_ = false;
  bof_ = eof_ = true;
}

void TVLMDataSet::OnRecord() {
  hasRecord_ = true;
  bof_ = eof_ = false;
}

// First places the cursor before the first record, so reading Next fetches it. bof_ stays true on
// that first record.
void TVLMDataSet::ReadFirst() {
  cursor_->First();
  if (cursor_->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
    OnRecord();
    bof_ = true;
  } else {
    SetEmpty();
  }
}

// The mirror of ReadFirst: Prior from past the end fetches the last record, and eof_ stays true on
// it.
void TVLMDataSet::ReadLast() {
  cursor_->Last();
  if (cursor_->GetRecord(TVLMGetRecordMode::Prior) == kVLMGetRecordOk) {
    OnRecord();
    eof_ = true;
  } else {
    SetEmpty();
  }
}

// Returns whether the current record changed. A current record that still reads gives false. A
// vanished or filtered-out one moves to the next, else the prior, and gives true. Any other status
// rereads from the first record.
bool TVLMDataSet::Resync() {
  const TVLMRecordId before = cursor_->CurrentRecordId();
  const bool had = hasRecord_;
  const int current = cursor_->GetRecord(TVLMGetRecordMode::Current);
  if (current == kVLMGetRecordOk) {
    OnRecord();
    return false;
  }
  if (current == kVLMGetRecordNotFound) {
    // The record is gone or no longer passes: the next one, else the prior one.
    if (cursor_->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk ||
        cursor_->GetRecord(TVLMGetRecordMode::Prior) == kVLMGetRecordOk) {
      OnRecord();
      return true;
    }
    SetEmpty();
    return true;
  }
  ReadFirst();
  // For example, a dataset that had record A and now lands on B reports true, so Refresh and
  // PostRecord raise AfterScroll.
  return had != hasRecord_ || (hasRecord_ && cursor_->CurrentRecordId() != before);
}

// ---- Navigation ----------------------------------------------------------------------------

void TVLMDataSet::First() {
  // Navigation first posts any pending edit through CheckBrowseMode; a failed post stops the move
  // before BeforeScroll.
  CheckActive();
  CheckBrowseMode();
  Run(BeforeScroll);
  ReadFirst();
  NotifyDataChange(nullptr);
  Run(AfterScroll);
}

void TVLMDataSet::Last() {
  CheckActive();
  CheckBrowseMode();
  Run(BeforeScroll);
  ReadLast();
  NotifyDataChange(nullptr);
  Run(AfterScroll);
}

void TVLMDataSet::Next() {
  MoveBy(1);
}

void TVLMDataSet::Prior() {
  MoveBy(-1);
}

// Returns the signed number of records actually moved. For example, on the first of three records,
// MoveBy(5) moves twice, then Next fails, eof_ turns true and the result is 2. AfterScroll runs
// even when nothing moved, but the data change is sent only after a move.
int64_t TVLMDataSet::MoveBy(int64_t distance) {
  CheckActive();
  CheckBrowseMode();
  if (distance == 0) return 0;
  Run(BeforeScroll);
  int64_t moved = 0;
  if (hasRecord_) {
    const bool forward = distance > 0;
    const int64_t steps = forward ? distance : -distance;
    // A forward move already at eof_, or a backward move at bof_, reads nothing.
    if (!(forward ? eof_ : bof_)) {
      TVLMRecordId last = cursor_->CurrentRecordId();
      for (int64_t i = 0; i < steps; ++i) {
        if (cursor_->GetRecord(forward ? TVLMGetRecordMode::Next : TVLMGetRecordMode::Prior) !=
            kVLMGetRecordOk) {
          // Past the end the current record stays the last one reached.
          if (forward)
            eof_ = true;
          else
            bof_ = true;
          // The failed read may leave the cursor off the last record reached, so it returns there.
          // If that record is gone too, Resync picks a neighbour.
          if (!cursor_->GotoRecordId(last)) Resync();
          break;
        }
        last = cursor_->CurrentRecordId();
        ++moved;
        if (forward)
          bof_ = false;
        else
          eof_ = false;
      }
    }
  }
  if (moved != 0) NotifyDataChange(nullptr);
  Run(AfterScroll);
  return distance > 0 ? moved : -moved;
}

// ---- Editing -------------------------------------------------------------------------------

void TVLMDataSet::CheckBrowseMode() {
  // Navigation, refresh, filter changes and bookmarks all commit a pending edit here first.
  if (IsEditing(state_)) Post();
}

void TVLMDataSet::RaiseStatus(int32_t status) {
  throw EVLMEngineError(status, StatusMessage(status, cursor_->StatusText()));
}

// Without a current record, Edit becomes an Insert. editCopy_ keeps the buffer as it was before
// the cursor's Edit and is cleared again if the cursor refuses, leaving the state Browse.
void TVLMDataSet::Edit() {
  CheckActive();
  if (IsEditing(state_)) return;
  if (!hasRecord_) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (readOnly_) throw EDatabaseError(kReadOnly);
  Run(BeforeEdit);
  std::span<uint8_t> buffer = cursor_->Buffer();
  editCopy_.assign(buffer.begin(), buffer.end());
  try {
    cursor_->Edit();
  } catch (...) {
    editCopy_.clear();
    throw;
  }
  modified_ = false;
  SetState(TVLMDataSetState::Edit);
  Run(AfterEdit);
}

// closedCode lets each caller choose the error for a closed dataset. Event order: BeforeInsert,
// BeforeScroll, the move to the last record for appends, remembering the current record for
// Cancel, then InitRecord, Insert state and OnNewRecord. AfterScroll is left to the caller.
void TVLMDataSet::BeginInsert(bool append, int32_t closedCode) {
  if (!Active()) throw EVLMException(closedCode, kNotOpened);
  CheckBrowseMode();
  if (readOnly_) throw EVLMException(10077, kReadOnly);
  Run(BeforeInsert);
  Run(BeforeScroll);
  savedValid_ = false;
  if (append) {
    ReadLast();
  }
  if (hasRecord_) {
    savedId_ = cursor_->CurrentRecordId();
    savedValid_ = true;
  }
  cursor_->InitRecord();
  // A new record has no position yet.
  std::span<uint8_t> buffer = cursor_->Buffer();
  // The bookmark occupies the buffer's last kBookmarkSize bytes. The flag is written after the id
  // so it ends up in the final byte.
  const size_t tail = buffer.size() - kBookmarkSize;
  TVLMRecordId{-1, 0xFFFF}.Write(buffer.data() + tail);
  buffer[buffer.size() - 1] = static_cast<uint8_t>(TVLMBookmarkFlag::Inserted);
  modified_ = false;
  bof_ = eof_ = false;
  SetState(TVLMDataSetState::Insert);
  NotifyDataChange(nullptr);
  try {
    // If OnNewRecord raises, the new record is dropped silently, without cancel events, and the
    // exception continues.
    Run(OnNewRecord);
  } catch (...) {
    DropInsert();
    throw;
  }
  Run(AfterInsert);
}

// Used only when OnNewRecord fails; unlike Cancel it runs no BeforeCancel or AfterCancel.
void TVLMDataSet::DropInsert() {
  cursor_->Cancel();
  modified_ = false;
  SetState(TVLMDataSetState::Browse);
  ReturnToSaved();
  NotifyDataChange(nullptr);
}

// Returns to the record that was current before the insert. When none was saved, or it no longer
// exists, the dataset goes to the first record.
void TVLMDataSet::ReturnToSaved() {
  if (savedValid_ && cursor_->GotoRecordId(savedId_)) {
    OnRecord();
  } else {
    ReadFirst();
  }
  savedValid_ = false;
}

void TVLMDataSet::Insert() {
  BeginInsert(false, 10075);
  Run(AfterScroll);
}

void TVLMDataSet::Append() {
  BeginInsert(true, 10075);
  Run(AfterScroll);
}

// Read-only and unbound fields are skipped. Only the first null required field is reported, after
// the sources are asked to focus it.
void TVLMDataSet::CheckRequiredFields() {
  for (const auto& field : fields_) {
    if (!field->Required() || field->ReadOnly() || field->FieldNo() < 0 || !field->IsNull())
      continue;
    for (TVLMDataSource* source : std::vector<TVLMDataSource*>(sources_))
      source->NotifyFocus(*field);
    throw EDatabaseError(VLMFormat("Field '%s' must have a value", {field->DisplayName()}));
  }
}

// A nonzero status raises before any state is reset, so the dataset stays in Edit or Insert with
// its buffer for another try. AfterScroll follows AfterPost only when Resync lands elsewhere, for
// example when the posted record no longer passes the filter.
void TVLMDataSet::PostRecord() {
  if (readOnly_) throw EVLMException(10032, kReadOnly);
  const bool inserting = state_ == TVLMDataSetState::Insert;
  const int32_t status = cursor_->Post(inserting);
  if (status != 0) RaiseStatus(status);
  editCopy_.clear();
  modified_ = false;
  savedValid_ = false;
  SetState(TVLMDataSetState::Browse);
  const bool moved = Resync();
  NotifyDataChange(nullptr);
  Run(AfterPost);
  if (moved) Run(AfterScroll);
}

void TVLMDataSet::Post() {
  if (!Active()) throw EVLMException(10029, kNotOpened);
  // Sources push their pending values before the state test, so this runs even when the dataset is
  // browsing.
  for (TVLMDataSource* source : std::vector<TVLMDataSource*>(sources_)) source->NotifyUpdateData();
  if (!IsEditing(state_)) return;
  Run(BeforePost);
  CheckRequiredFields();
  PostRecord();
}

// Cancel does nothing on a closed or browsing dataset. Cancelling an insert returns to the saved
// record and wraps that in BeforeScroll and AfterScroll. Cancelling an edit only resyncs, without
// scroll events.
void TVLMDataSet::Cancel() {
  if (!Active() || !IsEditing(state_)) return;
  const bool inserting = state_ == TVLMDataSetState::Insert;
  Run(BeforeCancel);
  if (inserting) Run(BeforeScroll);
  cursor_->Cancel();
  editCopy_.clear();
  modified_ = false;
  SetState(TVLMDataSetState::Browse);
  if (inserting)
    ReturnToSaved();
  else
    Resync();
  NotifyDataChange(nullptr);
  Run(AfterCancel);
  if (inserting) Run(AfterScroll);
}

// Delete during Insert is a Cancel. BeforeDelete and BeforeScroll run before the read-only check,
// so a read-only dataset raises them and then error 10069.
void TVLMDataSet::Delete() {
  if (!Active()) throw EVLMException(10068, kNotOpened);
  if (state_ == TVLMDataSetState::Insert) {
    Cancel();
    return;
  }
  if (!hasRecord_) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  Run(BeforeDelete);
  Run(BeforeScroll);
  if (readOnly_) throw EVLMException(10069, kReadOnly);
  if (state_ == TVLMDataSetState::Edit) {
    // The stored record is deleted, not the edited copy.
    cursor_->Cancel();
    // After the cursor's Cancel, the current record is reread; if it is gone, Delete raises
    // kVLMStatusDeleteRereadFailed.
    if (cursor_->GetRecord(TVLMGetRecordMode::Current) != kVLMGetRecordOk)
      RaiseStatus(kVLMStatusDeleteRereadFailed);
  }
  const int32_t status = cursor_->Delete();
  if (status != 0) RaiseStatus(status);
  editCopy_.clear();
  modified_ = false;
  SetState(TVLMDataSetState::Browse);
  Resync();
  NotifyDataChange(nullptr);
  Run(AfterDelete);
  Run(AfterScroll);
}

// Values go to fields by position. A null of unknown type leaves that field's new-record value, so
// {null, 5} sets only field 1. The count check runs only when active; a closed dataset gets 10075
// from BeginInsert instead.
void TVLMDataSet::InsertRecord(const std::vector<TVLMVariant>& values) {
  if (Active() && values.size() > fields_.size())
    throw EDatabaseError("Too many values: the dataset has " + std::to_string(fields_.size()) +
                         " fields");
  BeginInsert(false, 10075);
  for (size_t i = 0; i < values.size(); ++i) {
    const TVLMVariant& value = values[i];
    if (value.IsNull() && value.DataType() == TVLMStorageType::Unknown) continue;
    fields_[i]->SetAsVariant(value);
  }
  Run(BeforePost);
  CheckRequiredFields();
  PostRecord();
}

// The filter is reapplied before Resync, so records that the filter now rejects are left.
void TVLMDataSet::Refresh() {
  CheckActive();
  CheckBrowseMode();
  Run(BeforeRefresh);
  ApplyFilter();
  const bool moved = Resync();
  NotifyDataChange(nullptr);
  Run(AfterRefresh);
  if (moved) Run(AfterScroll);
}

int64_t TVLMDataSet::RecordCount() {
  CheckActive();
  return cursor_->RecordCount();
}

int64_t TVLMDataSet::RecNo() {
  // -1 means no current record, including during Insert, whose new record has no position yet.
  if (!Active() || state_ == TVLMDataSetState::Insert || !hasRecord_) return -1;
  return cursor_->GetRecNo();
}

// A number below 1, or an empty table, moves nothing, yet BeforeScroll and AfterScroll still run.
// bof_ is set only when the landing position is 1.
void TVLMDataSet::SetRecNo(int64_t number) {
  CheckActive();
  CheckBrowseMode();
  Run(BeforeScroll);
  if (number >= 1 && cursor_->RecordCount() > 0) {
    cursor_->SetRecNo(number);
    OnRecord();
    bof_ = cursor_->GetRecNo() == 1;
    NotifyDataChange(nullptr);
  }
  Run(AfterScroll);
}

// ---- Locate and filters --------------------------------------------------------------------

bool TVLMDataSet::Locate(std::string_view keyFields, const std::vector<TVLMVariant>& keyValues,
                         TVLMLocateOptions options) {
  // BeforeScroll always runs; the record change and AfterScroll follow only when a match is found.
  if (!Active()) throw EVLMException(10271, "Cannot perform LOCATE on a closed dataset");
  CheckBrowseMode();
  Run(BeforeScroll);
  const bool found =
      cursor_->Locate(keyFields, keyValues, options.CaseInsensitive, options.PartialKey);
  if (found) {
    OnRecord();
    NotifyDataChange(nullptr);
    Run(AfterScroll);
  }
  return found;
}

// NoPartialCompare is inverted into the cursor's partial-compare flag. The callback is installed
// only with an OnFilterRecord handler; without a filter, text and callback are both cleared.
void TVLMDataSet::ApplyFilter() {
  if (!filtered_) {
    cursor_->ClearFilter();
    cursor_->SetFilterCallback(nullptr);
    return;
  }
  cursor_->SetFilter(filter_, filterOptions_.CaseInsensitive, !filterOptions_.NoPartialCompare);
  if (!OnFilterRecord) {
    cursor_->SetFilterCallback(nullptr);
    return;
  }
  // State and filterRecord_ are set directly, not through SetState, and both previous values are
  // restored even when the handler throws. That restore also covers a nested call.
  cursor_->SetFilterCallback([this](const uint8_t* record, bool& accept) {
    if (!OnFilterRecord) return;
    const TVLMDataSetState previous = state_;
    const uint8_t* previousRecord = filterRecord_;
    // A temporary state: fields read the candidate; nobody is told.
    state_ = TVLMDataSetState::Filter;
    filterRecord_ = record;
    try {
      OnFilterRecord(*this, accept);
    } catch (...) {
      state_ = previous;
      filterRecord_ = previousRecord;
      throw;
    }
    state_ = previous;
    filterRecord_ = previousRecord;
  });
}

// A closed dataset, or an open unfiltered one, just keeps the text. While filtered, the new text
// takes effect at once and the dataset moves to its first record.
void TVLMDataSet::SetFilter(const std::string& filter) {
  if (!Active()) {
    filter_ = filter;
    return;
  }
  CheckBrowseMode();
  if (filtered_) {
    // Handed over before it is kept, so a text that does not parse leaves the old filter.
    cursor_->SetFilter(filter, filterOptions_.CaseInsensitive, !filterOptions_.NoPartialCompare);
    filter_ = filter;
    ApplyFilter();
    First();
    return;
  }
  filter_ = filter;
}

// The options are passed to the cursor before they are kept, so options the cursor rejects leave
// the old ones. The dataset then moves to the first record.
void TVLMDataSet::SetFilterOptions(TVLMFilterOptions options) {
  if (!Active()) {
    filterOptions_ = options;
    return;
  }
  CheckBrowseMode();
  if (filtered_) {
    cursor_->SetFilter(filter_, options.CaseInsensitive, !options.NoPartialCompare);
    filterOptions_ = options;
    ApplyFilter();
    First();
    return;
  }
  filterOptions_ = options;
}

// If the switch fails, the previous flag is restored and reapplied before rethrowing. First runs
// even when the flag did not change.
void TVLMDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    filtered_ = filtered;
    return;
  }
  CheckBrowseMode();
  if (filtered != filtered_) {
    const bool previous = filtered_;
    filtered_ = filtered;
    try {
      ApplyFilter();
    } catch (...) {
      filtered_ = previous;
      ApplyFilter();
      throw;
    }
  }
  First();
}

// ---- Bookmarks and BLOB streams ------------------------------------------------------------

TVLMBookmark TVLMDataSet::GetBookmark() const {
  // The bookmark is the buffer's trailing kBookmarkSize bytes: the record id plus the flag byte.
  // It is empty when closed or without a readable record.
  if (!Active() || !HasRecordToRead()) return {};
  std::span<uint8_t> buffer = CursorSource().Buffer();
  return TVLMBookmark(buffer.end() - kBookmarkSize, buffer.end());
}

void TVLMDataSet::GotoBookmark(const TVLMBookmark& bookmark) {
  // The size check runs before any pending edit is posted. A record that cannot be reached raises
  // "Record not found" after BeforeScroll, with no AfterScroll.
  CheckActive();
  if (bookmark.size() != static_cast<size_t>(kBookmarkSize))
    throw EDatabaseError("Invalid bookmark");
  CheckBrowseMode();
  Run(BeforeScroll);
  if (!cursor_->GotoRecordId(TVLMRecordId::Read(bookmark.data())))
    throw EDatabaseError("Record not found");
  OnRecord();
  NotifyDataChange(nullptr);
  Run(AfterScroll);
}

bool TVLMDataSet::BookmarkValid(const TVLMBookmark& bookmark) {
  // Open datasets only, and only bookmarks of exactly kBookmarkSize bytes; the rest is answered by
  // the cursor's visibility test.
  if (!Active() || bookmark.size() != static_cast<size_t>(kBookmarkSize)) return false;
  // A bookmark is outside input: one naming a page that is not a record page of this table
  // is simply not valid.
  try {
    return cursor_->RecordVisible(TVLMRecordId::Read(bookmark.data()));
  } catch (const EVLMException&) {
    return false;
  }
}

// Malformed bookmarks sort below well-formed ones, and two malformed bookmarks compare equal. For
// example, an empty bookmark against a valid one gives -1. Well-formed bookmarks are ordered by
// their record ids.
int TVLMDataSet::CompareBookmarks(const TVLMBookmark& left, const TVLMBookmark& right) {
  const bool leftValid = left.size() == static_cast<size_t>(kBookmarkSize);
  const bool rightValid = right.size() == static_cast<size_t>(kBookmarkSize);
  if (!leftValid || !rightValid) return leftValid == rightValid ? 0 : (leftValid ? 1 : -1);
  const TVLMRecordId a = TVLMRecordId::Read(left.data());
  const TVLMRecordId b = TVLMRecordId::Read(right.data());
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::unique_ptr<TVLMBLOBStream> TVLMDataSet::CreateBlobStream(TVLMField& field,
                                                              TVLMBlobStreamMode mode) {
  // All mode and state checks happen in the TVLMBLOBStream constructor, which throws before any
  // stream is returned.
  return std::make_unique<TVLMBLOBStream>(field, mode);
}

}  // namespace vlm
