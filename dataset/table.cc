// The table component: a dataset over one named table, creating and deleting tables from
// definitions, and copying a table into another database record by record.
#include "dataset/table.h"

#include <algorithm>

#include "dataset/blob_stream.h"
#include "dataset/def_conversion.h"
#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/temp_table.h"

namespace vlm {
namespace {

// The %s is filled with the name of the refused operation.
constexpr const char* kInTransaction = "Cannot perform '%s' operation on a database in transaction";

// Spaces, tabs, CR and LF are stripped from both ends; text made only of these becomes empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Names are split on ';', each piece is trimmed, and empty pieces are dropped. For example, "A;
// ;B;" gives {"A", "B"} and "" gives an empty list. Looping while start <= size also keeps the
// piece after the last ';'.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t end = std::min(names.find(';', start), names.size());
    std::string name = Trimmed(names.substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

// A database without a session object reports that no table exists.
bool TableExistsIn(TVLMDatabase& db, const std::string& name) {
  TVLMDatabaseSession* session = db.SessionObject();
  if (session == nullptr) return false;
  return VLMTableEngineFor(session->Data())->TableExists(name);
}

}  // namespace

TVLMTable::TVLMTable() = default;

TVLMTable::~TVLMTable() = default;

// The name can only change while the dataset is closed.
void TVLMTable::SetTableName(const std::string& name) {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  tableName_ = name;
}

// A name made only of whitespace counts as missing.
void TVLMTable::CheckTableName() const {
  if (Trimmed(tableName_).empty()) throw EDatabaseError("Missing TableName property");
}

// The source gets the trimmed name and the stored index name before the cursor is opened.
std::unique_ptr<TVLMDataSetCursor> TVLMTable::CreateCursor(TVLMDatabase& database) {
  CheckTableName();
  auto source = std::make_unique<TVLMTableCursorSource>(database, Trimmed(tableName_));
  source->SetIndexName(indexName_);
  return source;
}

std::unique_ptr<TVLMDataSetCursor> TVLMTable::CreateMemoryCursor() {
  CheckTableName();
  auto source = std::make_unique<TVLMTableCursorSource>(VLMMemoryDatabase(), Trimmed(tableName_));
  source->SetIndexName(indexName_);
  return source;
}

std::unique_ptr<TVLMTableCursorSource> TVLMTable::TableSource(TVLMDatabase* database) const {
  if (database == nullptr)
    return std::make_unique<TVLMTableCursorSource>(VLMMemoryDatabase(), Trimmed(tableName_));
  return std::make_unique<TVLMTableCursorSource>(*database, Trimmed(tableName_));
}

// After the base class runs, the engine's definitions are read back. Simple index definitions are
// rebuilt with column names joined by ';', and their descending and case flags come from the first
// column only. Index field names stored while closed are applied here, during the Opening state.
void TVLMTable::InitFieldDefs() {
  TVLMDataSet::InitFieldDefs();
  advFieldDefs_ = VLMAdvFieldDefsFromEngine(cursor_->Fields(), cursor_->Constraints());
  advIndexDefs_ = VLMAdvIndexDefsFromEngine(cursor_->Indexes());
  indexDefs_.Clear();
  for (const TVLMAdvIndexDef& adv : advIndexDefs_) {
    std::string fields;
    for (const TVLMIndexColumn& column : adv.Columns)
      fields += (fields.empty() ? "" : ";") + column.FieldName;
    TVLMDataSetIndexDef& def = indexDefs_.Add(adv.Name, fields, adv.Primary, adv.Unique);
    def.Descending = !adv.Columns.empty() && adv.Columns.front().Descending;
    def.CaseInsensitive = !adv.Columns.empty() && adv.Columns.front().CaseInsensitive;
  }
  if (!indexFieldNames_.empty()) SetIndexFieldNames(indexFieldNames_);
}

// While closed, the name is only stored. Once open, browse mode is required, and the cursor moves
// to the first record because the order has changed. In both cases this clears the index field
// names, since the two settings exclude each other.
void TVLMTable::SetIndexName(const std::string& name) {
  if (!Active()) {
    indexName_ = name;
    indexFieldNames_.clear();
    return;
  }
  CheckBrowseMode();
  cursor_->SetIndexName(name);
  indexName_ = name;
  indexFieldNames_.clear();
  First();
}

// The first index whose leading columns match the wanted names, in the same order, is chosen.
// "A;B" matches an index on A;B;C but not one on B;A. An empty list selects natural order, and no
// match raises 10325. While Opening, only the cursor's index is set, without moving the cursor.
void TVLMTable::SetIndexFieldNames(const std::string& fieldNames) {
  if (!Active() || State() == TVLMDataSetState::Opening) {
    indexFieldNames_ = fieldNames;
    if (!Active()) return;
  }
  const std::vector<std::string> wanted = SplitNames(fieldNames);
  std::string found;
  if (!wanted.empty()) {
    const TVLMIndexDefs& indexes = cursor_->Indexes();
    for (int32_t i = 0; i < indexes.Count() && found.empty(); ++i) {
      const auto& columns = indexes[i].Columns();
      if (columns.size() < wanted.size()) continue;
      bool match = true;
      for (size_t c = 0; c < wanted.size() && match; ++c)
        match = VLMSameObjectName(columns[c].FieldName, wanted[c]);
      if (match) found = indexes[i].Name();
    }
    if (found.empty()) throw EVLMException(10325, "Cannot find index %s", {fieldNames});
  }
  if (State() == TVLMDataSetState::Opening) {
    cursor_->SetIndexName(found);
    return;
  }
  CheckBrowseMode();
  cursor_->SetIndexName(found);
  indexName_.clear();
  indexFieldNames_ = fieldNames;
  First();
}

// An open table reports true without checking. The in-memory database is checked under its lock.
// Otherwise the table attaches, checks and detaches, and any failure, including one raised by
// Detach, yields false or is swallowed.
bool TVLMTable::Exists() {
  if (DatabaseName().empty() && Database() == nullptr) return false;
  if (Active()) return true;
  if (UsesMemoryDatabase()) {
    TVLMMemoryDatabaseData& memory = VLMMemoryDatabase();
    std::lock_guard<std::recursive_mutex> lock(memory.Lock());
    return memory.TableExists(Trimmed(tableName_));
  }
  bool exists = false;
  try {
    TVLMDatabase& db = Attach();
    exists = TableExistsIn(db, Trimmed(tableName_));
  } catch (...) {
    exists = false;
  }
  try {
    Detach();
  } catch (...) {
  }
  return exists;
}

// Advanced definitions win when present and overwrite the simple ones. Otherwise the advanced ones
// are built from the simple ones, and each simple index's descending and case flags are copied to
// every column.
void TVLMTable::BuildDefinitions() {
  // Persistent fields the definitions do not name yet describe themselves.
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TVLMField& field = Fields(i);
    if (FieldDefs().IndexOf(field.FieldName()) < 0)
      FieldDefs().Add(field.FieldName(), field.DataType(), field.Required(), field.Size());
  }
  if (advFieldDefs_.Empty()) {
    for (const TVLMDataSetFieldDef& def : FieldDefs())
      advFieldDefs_.Add(def.Name, def.DataType, def.Size, def.Required);
  } else {
    FieldDefs().Clear();
    for (const TVLMAdvFieldDef& def : advFieldDefs_)
      FieldDefs().Add(def.Name, def.DataType, def.Required, def.Size);
  }
  if (advIndexDefs_.Empty()) {
    for (const TVLMDataSetIndexDef& def : indexDefs_) {
      TVLMAdvIndexDef adv;
      adv.Name = def.Name;
      adv.Primary = def.Primary;
      adv.Unique = def.Unique;
      for (const std::string& name : SplitNames(def.Fields)) {
        TVLMIndexColumn column;
        column.FieldName = name;
        column.Descending = def.Descending;
        column.CaseInsensitive = def.CaseInsensitive;
        adv.Columns.push_back(std::move(column));
      }
      advIndexDefs_.Add(std::move(adv));
    }
  } else {
    indexDefs_.Clear();
    for (const TVLMAdvIndexDef& adv : advIndexDefs_) {
      std::string fields;
      for (const TVLMIndexColumn& column : adv.Columns)
        fields += (fields.empty() ? "" : ";") + column.FieldName;
      indexDefs_.Add(adv.Name, fields, adv.Primary, adv.Unique);
    }
  }
}

void TVLMTable::CreateTable() {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  CheckTableName();
  // A null database stands for the in-memory database, for which no connection is attached.
  TVLMDatabase* db = UsesMemoryDatabase() ? nullptr : &Attach();
  try {
    BuildDefinitions();
    TVLMFieldDefs fields;
    TVLMConstraintDefs constraints;
    TVLMIndexDefs indexes;
    VLMFieldDefsFromAdv(advFieldDefs_, fields, constraints);
    VLMIndexDefsFromAdv(advIndexDefs_, indexes, constraints);
    // Only a table in the in-memory database is refused for having no fields.
    if (db == nullptr && fields.Count() == 0)
      throw EVLMException(10025, "Error creating table - no fields were specified");
    if (db != nullptr && db->InTransaction())
      throw EVLMException(20182, kInTransaction, {"CreateTable"});
    TableSource(db)->Cursor().CreateTable(fields, indexes, constraints);
  } catch (...) {
    // The connection is detached on failure as well as on success.
    Detach();
    throw;
  }
  Detach();
}

void TVLMTable::DeleteTable() {
  // The table is closed before the name is checked, so even a failed delete leaves it closed.
  Close();
  CheckTableName();
  TVLMDatabase* db = UsesMemoryDatabase() ? nullptr : &Attach();
  try {
    if (db != nullptr && db->InTransaction())
      throw EVLMException(20183, kInTransaction, {"DeleteTable"});
    TableSource(db)->Cursor().DeleteTable();
  } catch (...) {
    Detach();
    throw;
  }
  Detach();
}

// ---- Copy ----------------------------------------------------------------------------------

void TVLMTable::CopyTable(const TVLMCopyTableOptions& options) {
  std::string upper = options.DestDatabaseFileName;
  // The destination name is matched case-insensitively, so "memory" also selects the in-memory
  // database.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "MEMORY") {
    CopyTableTo(nullptr, options);
    return;
  }
  TVLMDatabase destination;
  // The temporary connection is named after this object's address, so copies run by different
  // table objects use distinct names.
  destination.SetDatabaseName("VLMCopy" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  destination.SetDatabaseFileName(options.DestDatabaseFileName);
  destination.SetPassword(options.DestPassword);
  destination.SetCryptoAlgorithm(options.DestCryptoAlgorithm);
  destination.SetSilentMode(true);
  destination.SetSessionName(SessionName());
  try {
    destination.Open();
  } catch (const std::exception& e) {
    // In error-collecting mode, a destination that fails to open is logged and nothing is copied.
    if (options.ErrorLog == nullptr) throw;
    *options.ErrorLog += std::string(e.what()) + "\n";
    return;
  }
  CopyTable(destination, options);
  destination.Close();
}

void TVLMTable::CopyTable(TVLMDatabase& destination, const TVLMCopyTableOptions& options) {
  CopyTableTo(&destination, options);
}

void TVLMTable::CopyTableTo(TVLMDatabase* destination, const TVLMCopyTableOptions& options) {
  const bool wasActive = Active();
  // The position is remembered only when the table was already open. Browse mode is required so
  // that a pending edit does not interfere with the copy.
  TVLMBookmark position = wasActive ? GetBookmark() : TVLMBookmark();
  if (wasActive) CheckBrowseMode();
  try {
    Open();
    CopyInto(destination, options);
  } catch (...) {
    // A table that was closed before the copy is closed again, even on failure.
    if (!wasActive) Close();
    throw;
  }
  if (!wasActive) {
    Close();
  } else if (BookmarkValid(position)) {
    GotoBookmark(position);
  } else {
    First();
  }
}

bool TVLMTable::CopyInto(TVLMDatabase* destination, const TVLMCopyTableOptions& options) {
  // In error-collecting mode, a failure appends one line and returns false. Otherwise it raises an
  // EVLMException with the given code, or an EDatabaseError when the code is 0.
  auto fail = [&](const std::string& text, int32_t code) -> bool {
    if (options.ErrorLog != nullptr) {
      *options.ErrorLog += text + "\n";
      return false;
    }
    if (code != 0) throw EVLMException(code, "%s", {text});
    throw EDatabaseError(text);
  };
  const std::string destName =
      Trimmed(options.DestTableName.empty() ? tableName_ : options.DestTableName);
  const std::string destDb =
      destination == nullptr ? TVLMMemoryDatabaseData::kName : destination->DatabaseName();
  // This table is open here, so a connection it works through is attached already.
  const bool sameDatabase =
      destination == nullptr
          ? UsesMemoryDatabase()
          : !UsesMemoryDatabase() && Attach().SessionObject() == destination->SessionObject();
  if (sameDatabase && VLMSameObjectName(destName, Trimmed(tableName_)))
    return fail(VLMFormat("Cannot copy table '%s.%s' into it self", {destDb, destName}), 30447);
  // Values are read through field objects, so every field definition needs one before anything is
  // created.
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    if (FindField(FieldDefs()[i].Name) == nullptr)
      return fail(VLMFormat("Cannot copy table \"%s\". Field object for field \"%s\" is not "
                            "created.",
                            {tableName_, FieldDefs()[i].Name}),
                  20297);

  TVLMTable target;
  if (destination == nullptr)
    target.SetDatabaseName(TVLMMemoryDatabaseData::kName);
  else
    target.SetDatabase(destination);
  target.SetTableName(destName);
  // An existing destination table is an error unless Overwrite is set, in which case it is dropped
  // first.
  if (target.Exists()) {
    if (!options.Overwrite)
      return fail(VLMFormat("Table '%s.%s' already exists", {destDb, destName}),
                  destination == nullptr ? 10515 : 30448);
    target.DeleteTable();
  }
  // Field definitions are always copied, index definitions only when CopyIndexes is set.
  target.AdvFieldDefs() = AdvFieldDefs();
  if (options.CopyIndexes) target.AdvIndexDefs() = AdvIndexDefs();
  try {
    target.CreateTable();
  } catch (const std::exception& e) {
    return fail(VLMFormat("Create table '%s.%s' error: '%s'", {destDb, destName, e.what()}), 30450);
  }

  Run(BeforeCopy);
  target.Open();
  // One transaction for the whole copy: one commit instead of one per record.
  // The in-memory database has no transactions.
  const bool ownTransaction = destination != nullptr && !destination->InTransaction();
  if (ownTransaction) destination->StartTransaction();
  bool ok = true;
  try {
    // The total is at least 1 so the percentage never divides by zero. With 200 records, the third
    // record reports 1%, and the callback only fires when the whole percentage changes.
    const int64_t total = std::max<int64_t>(RecordCount(), 1);
    int64_t done = 0;
    int lastPercent = -1;
    First();
    while (!Eof() && !IsEmpty()) {
      target.Append();
      for (int32_t i = 0; i < FieldCount(); ++i) {
        TVLMField& from = Fields(i);
        TVLMField* to = target.FindField(from.FieldName());
        // Null source values, and fields the target lacks, keep whatever Append gave the new
        // record.
        if (to == nullptr || from.IsNull()) continue;
        if (from.IsBlob() && to->IsBlob()) {
          // Large values go stream to stream, byte for byte.
          auto in = CreateBlobStream(from, TVLMBlobStreamMode::Read);
          auto out = target.CreateBlobStream(*to, TVLMBlobStreamMode::Write);
          std::vector<uint8_t> chunk(65536);
          // Data moves in 64 KiB chunks until Read returns 0 or less.
          for (int64_t got; (got = in->Read(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0;)
            out->Write(chunk.data(), got);
          continue;
        }
        to->SetAsVariant(from.AsVariant());
      }
      try {
        target.Post();
      } catch (const std::exception& e) {
        // The failed record is cancelled. In error-collecting mode it is logged and the copy goes
        // on; otherwise the error propagates and the transaction is rolled back.
        target.Cancel();
        if (options.ErrorLog == nullptr) throw;
        *options.ErrorLog += VLMFormat("Copy of a record of table '%s' failed: %s",
                                       {tableName_, std::string(e.what())}) +
                             "\n";
      }
      ++done;
      const int percent = static_cast<int>(done * 100 / total);
      if (percent != lastPercent && OnCopyProgress) {
        lastPercent = percent;
        bool goOn = true;
        OnCopyProgress(*this, std::min(percent, 100), goOn);
        if (!goOn) {
          ok = false;
          // Stopping from the progress callback leaves the loop normally, so the records already
          // posted are still committed.
          break;
        }
      }
      Next();
    }
    target.Close();
    if (ownTransaction) destination->Commit();
  } catch (...) {
    // On any error the target is closed, ignoring errors from the close, and a transaction this
    // copy started is rolled back if still open. AfterCopy then does not run.
    try {
      target.Close();
    } catch (...) {
    }
    if (ownTransaction && destination->InTransaction()) destination->Rollback();
    throw;
  }
  Run(AfterCopy);
  return ok;
}

}  // namespace vlm
