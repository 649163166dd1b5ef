// The "TEMP" and "MEMORY" database states, their tables and the temporary table handle of the
// SQL engine.
#include "engine/tables/temp_table.h"

#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>

#include "engine/file/exception.h"
#include "engine/streams/memory_manager.h"
#include "engine/tables/autoinc.h"
#include "engine/tables/memory_page_manager.h"
#include "engine/tables/memory_record_manager.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"
#include "engine/tables/temp_blob_manager.h"
#include "engine/tables/temp_record_manager.h"

namespace vlm {

namespace {

// G and B of the temporary record managers: the array grows 1000 records at a time, and 10 records
// are written to the file per block.
constexpr int64_t kTemporaryGrowthStep = 1000;
constexpr int32_t kTemporaryWriteBlock = 10;

// Table names are keyed by their per-byte upper-case form, so names that differ only in case name
// the same table.
std::string Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// A random version-4 GUID in braced upper-case form.
std::string NewGuidText() {
  uint8_t b[16];
  size_t done = 0;
  // Loops until all 16 bytes are filled. A call that returns 0 or an error is simply retried.
  while (done < sizeof b) {
    const ssize_t n = getrandom(b + done, sizeof b - done, 0);
    if (n > 0) done += static_cast<size_t>(n);
  }
  // Sets the version nibble to 4 and the variant bits to 10, as RFC 4122 requires for version-4
  // GUIDs.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 dashes and 2 braces make 38 characters, which fits with the terminator.
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

}  // namespace

// One table of a "TEMP" or "MEMORY" state: its definitions, the page manager of its indexes, its
// records and its large values. It lives until it is dropped or its state goes.
class TVLMHeldTableData {
 public:
  // Tables are held through unique_ptr to this base, so the virtual destructor is what releases
  // the derived record manager.
  virtual ~TVLMHeldTableData() = default;

  // Kept as given; only the map key is upper-cased.
  std::string Name;
  int32_t Id = 0;
  TVLMTableDefinition Definition;
  // Auto-increment counters; they exist only in memory and are reset by Empty.
  std::vector<int64_t> Counters;
  std::unique_ptr<TVLMMemoryPageManager> Pages;
  std::unique_ptr<TVLMTemporaryBlobManager> Blobs;
  // Ids of the table's state, for indexes and constraints added later.
  std::function<int32_t()> NextObjectId;

  virtual bool Temporary() const = 0;
  virtual TVLMRecordManager& Records() = 0;
  virtual bool Insert(const uint8_t* record, TVLMRecordId& id) = 0;
  virtual bool Update(const uint8_t* record, const TVLMRecordId& id) = 0;
  virtual bool Delete(const TVLMRecordId& id) = 0;
  virtual void EmptyRecords() = 0;
};

// A temporary table: appended records, index pages partly in a temporary file.
class TVLMTemporaryTableData final : public TVLMHeldTableData {
 public:
  bool KeptInMemory = false;
  std::unique_ptr<TVLMTemporaryRecordManager> RecordManager;

  bool Temporary() const override { return true; }
  TVLMRecordManager& Records() override { return *RecordManager; }
  // Append reports failure by throwing, so a returned value is always true.
  bool Insert(const uint8_t* record, TVLMRecordId& id) override {
    RecordManager->Append(record, id);
    return true;
  }
  // Refused: the record manager sets its last error and returns false.
  bool Update(const uint8_t*, const TVLMRecordId&) override { return RecordManager->Update(); }
  bool Delete(const TVLMRecordId&) override { return RecordManager->Delete(); }
  void EmptyRecords() override { RecordManager->Empty(); }
};

// A memory table: slots in memory, every page in memory.
class TVLMMemoryTableData final : public TVLMHeldTableData {
 public:
  std::unique_ptr<TVLMMemoryRecordManager> RecordManager;

  bool Temporary() const override { return false; }
  TVLMRecordManager& Records() override { return *RecordManager; }
  bool Insert(const uint8_t* record, TVLMRecordId& id) override {
    return RecordManager->Insert(record, id);
  }
  bool Update(const uint8_t* record, const TVLMRecordId& id) override {
    return RecordManager->Update(record, id);
  }
  bool Delete(const TVLMRecordId& id) override { return RecordManager->Delete(id); }
  void EmptyRecords() override { RecordManager->Empty(); }
};

namespace {

// The table engine's view of one held table.
class TVLMHeldTableStore final : public TVLMTableStore {
 public:
  // Holds a reference only; each store must not outlive the table data it views.
  explicit TVLMHeldTableStore(TVLMHeldTableData& table) : table_(table) {}

  const std::string& TableName() const override { return table_.Name; }
  int32_t TableId() const override { return table_.Id; }
  TVLMPageManager& Pages() override { return *table_.Pages; }
  TVLMFieldDefs& Fields() override { return table_.Definition.Fields; }
  TVLMIndexDefs& Indexes() override { return table_.Definition.Indexes; }
  TVLMConstraintDefs& Constraints() override { return table_.Definition.Constraints; }
  TVLMRecordManager& Records() override { return table_.Records(); }
  std::vector<int64_t>& AutoincCounters() override { return table_.Counters; }
  // Counters live in memory only.
  void ReadHeaderData(int32_t) override {}
  void WriteHeaderData(int32_t) override {}
  bool InsertRecord(int32_t, uint8_t* record, TVLMRecordId& id) override {
    return table_.Insert(record, id);
  }
  bool UpdateRecord(int32_t, uint8_t* record, const TVLMRecordId& id) override {
    return table_.Update(record, id);
  }
  bool DeleteRecord(int32_t, uint8_t*, const TVLMRecordId& id) override {
    return table_.Delete(id);
  }
  bool ReadRecord(int32_t session, const TVLMRecordId& id, uint8_t* record) override {
    return table_.Records().ReadRecord(session, id, record);
  }
  // Records go first, then each index's pages are cleared, then the auto-increment counters
  // restart and any large values are dropped.
  void Empty(int32_t session) override {
    table_.EmptyRecords();
    for (int32_t i = 0; i < Indexes().Count(); ++i) {
      TVLMBTreeRecordIndex index(Pages(), Fields(), Indexes()[i], this);
      index.Open();
      index.Clear(session);
    }
    table_.Counters = VLMInitialAutoincCounters(Fields());
    if (table_.Blobs) table_.Blobs->Clear();
  }
  TVLMBlobManager* BlobValues() override { return table_.Blobs.get(); }
  bool Temporary() const override { return table_.Temporary(); }
  // Without a state callback, the base class's id source is used.
  int32_t NextObjectID() override {
    return table_.NextObjectId ? table_.NextObjectId() : TVLMTableStore::NextObjectID();
  }
  bool ReadIndexedRecord(int32_t session, const TVLMRecordId& id, uint8_t* record) override {
    return ReadRecord(session, id, record);
  }
  void ForEachRecord(
      int32_t session,
      const std::function<void(const TVLMRecordId&, const uint8_t*)>& visit) override {
    // A single buffer is reused for every record, so `visit` must copy whatever it keeps.
    std::vector<uint8_t> record(static_cast<size_t>(Fields().MemoryRecordLength()));
    TVLMRecordRequest request;
    request.First = true;
    request.MemoryRecord = record.data();
    TVLMRecordId found;
    // Visits are capped at the record count seen on entry, so the loop ends even if `visit`
    // appends records.
    int64_t budget = table_.Records().RecordCount();
    while (budget-- > 0 && table_.Records().GetRecord(session, request, found) == kVLMRecordFound) {
      visit(found, record.data());
      request.First = false;
      request.RecordId = found;
    }
  }

 private:
  TVLMHeldTableData& table_;
};

}  // namespace

// The tables of one state. Its own page manager holds no pages: it gives the state its lock and
// passes each commit on to the tables' page managers.
class TVLMHeldTableProvider : public TVLMTableProvider {
 public:
  // `state_` only stores the reference here, so it does not matter that `tables_` is constructed
  // after it.
  explicit TVLMHeldTableProvider(bool temporary) : temporary_(temporary), state_(*this) {}

  TVLMPageManager& Pages() override { return state_; }
  bool MultiUser() const override { return false; }
  bool TableExists(const std::string& name) override { return tables_.count(Key(name)) != 0; }
  // Uses the state-wide keep-in-memory setting. The definition is copied by Create.
  void CreateTable(const std::string& name, TVLMTableDefinition& definition) override {
    Create(name, definition, keepInMemory_);
  }
  std::unique_ptr<TVLMTableStore> OpenTable(int32_t, const std::string& name) override {
    return std::make_unique<TVLMHeldTableStore>(Find(name));
  }
  // An unknown name is ignored. Erasing destroys the table data, and with it its managers and any
  // temporary file.
  void DropTable(int32_t, const std::string& name) override { tables_.erase(Key(name)); }
  // The table moves to the new key; its constraints take the new name too.
  void RenameTable(int32_t, const std::string& name, const std::string& newName) override {
    auto it = tables_.find(Key(name));
    if (it == tables_.end()) throw EVLMException(10151, "Table not found, table name = %s", {name});
    std::unique_ptr<TVLMHeldTableData> table = std::move(it->second);
    tables_.erase(it);
    table->Name = newName;
    table->Definition.Constraints.SetTableName(newName);
    tables_[Key(newName)] = std::move(table);
  }

  int32_t NextObjectId() {
    // The lock is recursive, so Create can call this while it already holds it. Ids are shared by
    // every table, field, index and constraint of the state.
    std::lock_guard<std::recursive_mutex> lock(state_.Lock());
    return nextId_++;
  }
  uint64_t MemoryFigure() const {
    // 0 means no figure was set; the memory manager's available memory at the time of the call is
    // used instead.
    return memoryFigure_ ? memoryFigure_ : TVLMMemoryManager::Instance().AvailableMemory();
  }
  void SetMemoryFigure(uint64_t bytes) { memoryFigure_ = bytes; }
  void SetKeepInMemory(bool keep) { keepInMemory_ = keep; }

  TVLMHeldTableData& Find(const std::string& name) {
    auto it = tables_.find(Key(name));
    if (it == tables_.end()) throw EVLMException(10151, "Table not found, table name = %s", {name});
    return *it->second;
  }

  // Runs entirely under the state lock. The table enters `tables_` only at the end, so a throw on
  // the way leaves the state without it; only the ids consumed so far are lost.
  void Create(const std::string& name, const TVLMTableDefinition& definition, bool keepInMemory) {
    std::lock_guard<std::recursive_mutex> lock(state_.Lock());
    if (definition.Fields.Count() == 0)
      throw EVLMException(temporary_ ? 10132 : 10025,
                          "Error creating table - no fields were specified");
    std::unique_ptr<TVLMHeldTableData> table;
    TVLMTemporaryTableData* temporary = nullptr;
    TVLMMemoryTableData* memory = nullptr;
    if (temporary_) {
      auto t = std::make_unique<TVLMTemporaryTableData>();
      temporary = t.get();
      table = std::move(t);
    } else {
      auto t = std::make_unique<TVLMMemoryTableData>();
      memory = t.get();
      table = std::move(t);
    }
    table->Name = name;
    TVLMTableDefinition& def = table->Definition;
    def.Fields.Assign(definition.Fields);
    def.Indexes = definition.Indexes;
    def.Constraints = definition.Constraints;
    // Ids are assigned in a fixed order: the table, then each field, each index and each
    // constraint.
    table->Id = NextObjectId();
    for (auto& field : def.Fields) field->SetObjectID(NextObjectId());
    for (auto& index : def.Indexes) index->SetObjectID(NextObjectId());
    for (auto& constraint : def.Constraints) constraint->SetObjectID(NextObjectId());
    // The layout must be computed before the memory record length is read below.
    def.Fields.ComputeLayout();
    def.Constraints.SetTableName(name);
    def.Constraints.NameUnnamed(name);
    def.Constraints.ResolveTargets(def.Fields, def.Indexes);
    const int32_t length = def.Fields.MemoryRecordLength();
    if (length <= 0)
      throw EVLMException(temporary_ ? 10133 : 10026, "Invalid record size = %d", {length});
    // Both limits derive from a tenth of the memory figure. For a figure of 1,000,000 bytes and L
    // = 40, the tenth is 100,000, so 2,500 records stay in memory, and the page manager gets
    // 100,000 / kPageSize pages.
    const uint64_t tenth = MemoryFigure() / 10;
    if (temporary) {
      temporary->KeptInMemory = keepInMemory;
      temporary->RecordManager = std::make_unique<TVLMTemporaryRecordManager>(
          length, static_cast<int64_t>(tenth / static_cast<uint64_t>(length)), kTemporaryGrowthStep,
          kTemporaryWriteBlock, keepInMemory);
      table->Pages = std::make_unique<TVLMTemporaryPageManager>(
          static_cast<int64_t>(tenth / TVLMMemoryPageManager::kPageSize), keepInMemory);
    } else {
      memory->RecordManager = std::make_unique<TVLMMemoryRecordManager>(length);
      table->Pages = std::make_unique<TVLMMemoryPageManager>();
    }
    // A large-value manager exists only if some field has blob storage. It keeps its values in
    // memory for memory tables or when keepInMemory is set.
    for (const auto& field : def.Fields)
      if (IsBlobStorageType(field->StorageType())) {
        table->Blobs =
            std::make_unique<TVLMTemporaryBlobManager>(def.Fields, keepInMemory || !temporary_);
        break;
      }
    table->Counters = VLMInitialAutoincCounters(def.Fields);
    // Captures the provider, which owns the table and therefore outlives it.
    table->NextObjectId = [this] { return NextObjectId(); };
    TVLMHeldTableStore store(*table);
    // Each index is built over the still-empty table, and the pages are committed before the table
    // is published.
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
      TVLMBTreeRecordIndex index(*table->Pages, def.Fields, def.Indexes[i], &store);
      index.Build(kVLMSystemSession);
    }
    table->Pages->CommitSession(kVLMSystemSession);
    tables_[Key(name)] = std::move(table);
  }

  std::string AddIndex(const std::string& tableName, const std::vector<TVLMIndexColumn>& columns,
                       bool unique) {
    std::lock_guard<std::recursive_mutex> lock(state_.Lock());
    TVLMHeldTableData& table = Find(tableName);
    // The random suffix keeps generated index names distinct.
    const std::string name = "TEMPORARY_INDEX_" + NewGuidText();
    TVLMIndexDefs& defs = table.Definition.Indexes;
    // The definition is added before the build so that the store lists the new index. On failure,
    // the pages are rolled back and the definition is removed again.
    TVLMIndexDef& def = defs.AddNew(name, columns, unique);
    def.SetObjectID(NextObjectId());
    try {
      TVLMHeldTableStore store(table);
      TVLMBTreeRecordIndex index(*table.Pages, table.Definition.Fields, def, &store);
      index.Build(kVLMSystemSession);
      table.Pages->CommitSession(kVLMSystemSession);
    } catch (...) {
      table.Pages->RollbackSession(kVLMSystemSession);
      defs.Delete(defs.IndexOfName(name));
      throw;
    }
    return name;
  }

  bool Spilled(const std::string& tableName) {
    std::lock_guard<std::recursive_mutex> lock(state_.Lock());
    // For a memory table the cast yields null, so the answer is false.
    auto* table = dynamic_cast<TVLMTemporaryTableData*>(&Find(tableName));
    return table && table->RecordManager->Spilled();
  }

 private:
  class StatePages final : public TVLMMemoryPageManager {
   public:
    explicit StatePages(TVLMHeldTableProvider& provider) : provider_(provider) {}
    // The state's own page manager holds no pages. A commit on it is forwarded to every table's
    // page manager under the state lock.
    void CommitSession(int32_t session) override {
      std::lock_guard<std::recursive_mutex> lock(Lock());
      for (auto& [key, table] : provider_.tables_) table->Pages->CommitSession(session);
    }

   private:
    TVLMHeldTableProvider& provider_;
  };

  bool temporary_;
  StatePages state_;
  // Keyed by upper-case name.
  std::map<std::string, std::unique_ptr<TVLMHeldTableData>> tables_;  // by upper-case name
  int32_t nextId_ = 1;
  // 0 = follow the memory manager.
  uint64_t memoryFigure_ = 0;
  // Used only by CreateTable; the SQL handle passes its own flag to Create.
  bool keepInMemory_ = false;
};

class TVLMTemporaryTableProvider final : public TVLMHeldTableProvider {
 public:
  TVLMTemporaryTableProvider() : TVLMHeldTableProvider(true) {}
};

class TVLMMemoryTableProvider final : public TVLMHeldTableProvider {
 public:
  TVLMMemoryTableProvider() : TVLMHeldTableProvider(false) {}
};

// ---- States -------------------------------------------------------------------------------

TVLMTemporaryDatabaseData::TVLMTemporaryDatabaseData()
    : TVLMDatabaseData(std::make_unique<TVLMTemporaryTableProvider>()),
      provider_(static_cast<TVLMTemporaryTableProvider&>(Provider())) {}

TVLMTemporaryDatabaseData::~TVLMTemporaryDatabaseData() = default;

// Ids come from the provider, under the state lock.
int32_t TVLMTemporaryDatabaseData::NextObjectId() {
  return provider_.NextObjectId();
}

// Limits are computed in Create, so a new figure affects only tables created afterwards.
void TVLMTemporaryDatabaseData::SetMemoryFigure(uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  provider_.SetMemoryFigure(bytes);
}

uint64_t TVLMTemporaryDatabaseData::MemoryFigure() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return provider_.MemoryFigure();
}

void TVLMTemporaryDatabaseData::SetKeepInMemory(bool keep) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  provider_.SetKeepInMemory(keep);
}

TVLMMemoryDatabaseData::TVLMMemoryDatabaseData()
    : TVLMDatabaseData(std::make_unique<TVLMMemoryTableProvider>()),
      provider_(static_cast<TVLMMemoryTableProvider&>(Provider())) {}

TVLMMemoryDatabaseData::~TVLMMemoryDatabaseData() = default;

int32_t TVLMMemoryDatabaseData::NextObjectId() {
  return provider_.NextObjectId();
}

// Created on first use and kept until the program exits.
TVLMTemporaryDatabaseData& VLMTemporaryDatabase() {
  static TVLMTemporaryDatabaseData database;
  return database;
}

TVLMMemoryDatabaseData& VLMMemoryDatabase() {
  static TVLMMemoryDatabaseData database;
  return database;
}

TVLMCursorSession VLMTableSession(TVLMDatabaseData& database, int32_t session) {
  TVLMCursorSession result;
  result.SessionId = session;
  result.Database = &database;
  // These states report no open transaction.
  result.InTransaction = [] { return false; };
  return result;
}

// ---- The SQL engine's handle --------------------------------------------------------------

TVLMTemporaryTable::TVLMTemporaryTable(TVLMTemporaryDatabaseData& database, int32_t session,
                                       const TVLMFieldDefs& fields, bool keepInMemory)
    : database_(database), session_(session), name_("TEMPORARY_TABLE_" + NewGuidText()) {
  // Checked here as well so that an empty field list fails before a name is spent on Create.
  if (fields.Count() == 0)
    throw EVLMException(10132, "Error creating table - no fields were specified");
  TVLMTableDefinition definition;
  // The definition holds fields only; indexes come later through AddIndex.
  definition.Fields.Assign(fields);
  auto& provider = static_cast<TVLMTemporaryTableProvider&>(database_.Provider());
  provider.Create(name_, definition, keepInMemory);
  // If the writer cannot open, the table just created is dropped again, so a failed construction
  // leaves nothing behind.
  try {
    writer_ = std::make_unique<TVLMLocalCursor>(VLMTableSession(database_, session_));
    writer_->SetTableName(name_);
    writer_->OpenTable();
    writer_->InitRecord(false);
  } catch (...) {
    writer_.reset();
    std::lock_guard<std::recursive_mutex> lock(database_.Lock());
    provider.DropTable(session_, name_);
    throw;
  }
}

// Readers and the writer close first, so that only cursors opened elsewhere keep the table open.
// Exceptions are swallowed because this is a destructor.
TVLMTemporaryTable::~TVLMTemporaryTable() {
  try {
    readers_.clear();
    writer_.reset();
    std::lock_guard<std::recursive_mutex> lock(database_.Lock());
    // A cursor opened elsewhere still reads it: the table stays until the state goes.
    if (database_.FindOpenTable(name_) == nullptr) database_.Provider().DropTable(session_, name_);
  } catch (...) {
  }
}

// Valid only while the writer exists.
const TVLMFieldDefs& TVLMTemporaryTable::Fields() {
  return writer_->TableFields();
}

TVLMLocalCursor& TVLMTemporaryTable::Writer() {
  return *writer_;
}

// Appends whatever the writer's record buffer holds. If a unique or primary index already has an
// equal key, the record is discarded and false is returned. A post that fails throws 10138.
bool TVLMTemporaryTable::Append() {
  std::lock_guard<std::recursive_mutex> lock(database_.Lock());
  TVLMLocalCursor& writer = *writer_;
  TVLMTableData* table = database_.FindOpenTable(name_);
  if (table == nullptr) throw EVLMException(10151, "Table not found, table name = %s", {name_});
  // Keys compare as they will be stored.
  VLMNormalizeRecord(writer.TableFields(), writer.MemoryRecord());
  for (int32_t i = 0; i < table->IndexCount(); ++i) {
    TVLMBTreeRecordIndex& index = table->Index(i);
    if (!index.Def().Unique() && !index.Def().Primary()) continue;
    std::vector<int32_t> lengths(index.Def().Columns().size(), -1);
    TVLMKeyPath path;
    if (index.FindKey(session_, writer.RecordBuffer(), lengths.data(), TVLMFindKeyMode::Equal,
                      path)) {
      // The buffer is reset so that the next record starts clean.
      writer.InitRecord(false);
      return false;
    }
  }
  if (writer.Post(true) != kVLMStatusDone)
    throw EVLMException(10138, "Cannot append a record to table '%s' (status %d) %s",
                        {name_, writer.Status(), writer.StatusText()});
  writer.InitRecord(false);
  return true;
}

int64_t TVLMTemporaryTable::RecordCount() {
  return writer_->RecordCount();
}

bool TVLMTemporaryTable::SpilledToFile() {
  // True once the table's record manager has created its temporary file.
  return static_cast<TVLMTemporaryTableProvider&>(database_.Provider()).Spilled(name_);
}

std::string TVLMTemporaryTable::AddIndex(const std::vector<TVLMIndexColumn>& columns, bool unique) {
  std::lock_guard<std::recursive_mutex> lock(database_.Lock());
  // Open readers would keep the old list of indexes, so adding an index is refused while any
  // exist.
  if (!readers_.empty())
    throw EVLMException(10139, "Cannot add an index to table '%s' while cursors read it", {name_});
  auto& provider = static_cast<TVLMTemporaryTableProvider&>(database_.Provider());
  // The open table data lists its indexes when it opens: it opens again after the change.
  writer_->CloseTable();
  std::string name;
  try {
    name = provider.AddIndex(name_, columns, unique);
  } catch (...) {
    // The writer is reopened on failure too, so the handle stays usable.
    writer_->OpenTable();
    writer_->InitRecord(false);
    throw;
  }
  writer_->OpenTable();
  writer_->InitRecord(false);
  return name;
}

// The cursor is positioned on its first record and owned by `readers_`. The reference stays valid
// until CloseCursor or destruction, because the vector holds unique_ptrs.
TVLMLocalCursor& TVLMTemporaryTable::OpenCursor(const std::string& indexName) {
  auto cursor = std::make_unique<TVLMLocalCursor>(VLMTableSession(database_, session_));
  cursor->SetTableName(name_);
  cursor->OpenTable();
  if (!indexName.empty()) cursor->SetIndexName(indexName);
  cursor->First();
  readers_.push_back(std::move(cursor));
  return *readers_.back();
}

// A cursor not owned by this handle is ignored; erasing one destroys it.
void TVLMTemporaryTable::CloseCursor(TVLMLocalCursor& cursor) {
  for (auto it = readers_.begin(); it != readers_.end(); ++it)
    if (it->get() == &cursor) {
      readers_.erase(it);
      return;
    }
}

}  // namespace vlm
