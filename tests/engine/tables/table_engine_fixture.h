// Shared by the table engine tests: tables kept in a real database file's pages (record pages
// and record indexes as the engine writes them), with each table's header data on a page of
// its own so that rollbacks restore it as they restore the records. The table list lives in
// memory; a test's tables are created through the cursor like any others.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pages/disk_page_manager.h"
#include "engine/tables/autoinc.h"
#include "engine/tables/database_data.h"
#include "engine/tables/local_cursor.h"
#include "support/temp_dir.h"

namespace vlm::test {

// One table as the provider keeps it. Id comes from the provider's shared counter. RecordIndexRoot
// and HeaderPage stay -1 until CreateTable creates the table's record index and header page.
struct PageTable {
  std::string Name;
  int32_t Id = 0;
  TVLMTableDefinition Definition;
  int32_t RecordIndexRoot = -1;
  int32_t HeaderPage = -1;
};

// The engine's view of one PageTable. A disk record manager is opened on the table's record index.
// After each successful insert, update, delete or Empty, the record count, the change counter and
// the autoinc counters are copied to the header page. counters_ starts empty, so ReadHeaderData
// (or an assignment through AutoincCounters) must come before the counters are used.
class PageTableStore final : public TVLMTableStore {
 public:
  // The record manager learns the field layout before its page index is opened at the table's
  // root.
  PageTableStore(TVLMPageManager& pages, PageTable& table) : pages_(pages), table_(table) {
    records_ = std::make_unique<TVLMDiskRecordManager>(pages, table.Id);
    records_->Prepare(table.Definition.Fields);
    records_->OpenPageIndex(table.RecordIndexRoot);
  }
  const std::string& TableName() const override { return table_.Name; }
  int32_t TableId() const override { return table_.Id; }
  TVLMPageManager& Pages() override { return pages_; }
  TVLMFieldDefs& Fields() override { return table_.Definition.Fields; }
  TVLMIndexDefs& Indexes() override { return table_.Definition.Indexes; }
  TVLMConstraintDefs& Constraints() override { return table_.Definition.Constraints; }
  TVLMDiskRecordManager& Records() override { return *records_; }
  std::vector<int64_t>& AutoincCounters() override { return counters_; }

  // Header layout: bytes 0-7 hold the record count, 8-11 the change counter, and from byte 12 one
  // 8-byte autoinc counter per field. With 3 fields that is 12 + 3*8 = 36 bytes. counters_ is
  // sized from the current field count, not from anything stored on the page.
  void ReadHeaderData(int32_t session) override {
    TVLMPageHold hold(pages_.GetPage(session, table_.HeaderPage));
    const uint8_t* p = hold->Data();
    int64_t count;
    int32_t change;
    std::memcpy(&count, p, 8);
    std::memcpy(&change, p + 8, 4);
    records_->SetCounters(count, change);
    counters_.assign(static_cast<size_t>(Fields().Count()), 0);
    std::memcpy(counters_.data(), p + 12, counters_.size() * 8);
  }
  // Writes the layout ReadHeaderData reads, copying counters_ at whatever size it has. Marking the
  // page dirty puts the change into the session's pages like any record change.
  void WriteHeaderData(int32_t session) override {
    TVLMPageHold hold(pages_.GetPage(session, table_.HeaderPage));
    uint8_t* p = hold->Data();
    const int64_t count = records_->RecordCount();
    const int32_t change = records_->ChangeCounter();
    std::memcpy(p, &count, 8);
    std::memcpy(p + 8, &change, 4);
    std::memcpy(p + 12, counters_.data(), counters_.size() * 8);
    hold->SetDirty(true);
  }
  // The header is rewritten only when the record manager reports success; a failed insert leaves
  // the page untouched.
  bool InsertRecord(int32_t session, uint8_t* record, TVLMRecordId& id) override {
    if (!records_->Insert(session, record, id)) return false;
    WriteHeaderData(session);
    return true;
  }
  bool UpdateRecord(int32_t session, uint8_t* record, const TVLMRecordId& id) override {
    if (!records_->Update(session, record, id)) return false;
    WriteHeaderData(session);
    return true;
  }
  // The record buffer is ignored; deletion goes by id alone.
  bool DeleteRecord(int32_t session, uint8_t*, const TVLMRecordId& id) override {
    if (!records_->Delete(session, id)) return false;
    WriteHeaderData(session);
    return true;
  }
  bool ReadRecord(int32_t session, const TVLMRecordId& id, uint8_t* record) override {
    return records_->ReadRecord(session, id, record);
  }
  // Clears the records, then opens and clears each index through this store. Finally it resets the
  // autoinc counters to their initial values, so the header page ends up matching the empty table.
  void Empty(int32_t session) override {
    records_->Empty(session);
    for (int32_t i = 0; i < Indexes().Count(); ++i) {
      TVLMBTreeRecordIndex index(pages_, Fields(), Indexes()[i], this);
      index.Open();
      index.Clear(session);
    }
    counters_ = VLMInitialAutoincCounters(Fields());
    WriteHeaderData(session);
  }
  // No separate index path: records are read by id as in ReadRecord.
  bool ReadIndexedRecord(int32_t session, const TVLMRecordId& id, uint8_t* record) override {
    return ReadRecord(session, id, record);
  }
  // Asks the record manager for the first record, then each time for the one after the last id
  // found, until GetRecord returns anything but kVLMRecordFound. One buffer is reused, so visit
  // sees a record's bytes only during its own call.
  void ForEachRecord(
      int32_t session,
      const std::function<void(const TVLMRecordId&, const uint8_t*)>& visit) override {
    std::vector<uint8_t> record(static_cast<size_t>(Fields().MemoryRecordLength()));
    TVLMRecordRequest request;
    request.First = true;
    request.MemoryRecord = record.data();
    TVLMRecordId found;
    while (records_->GetRecord(session, request, found) == kVLMRecordFound) {
      visit(found, record.data());
      request.First = false;
      request.RecordId = found;
    }
  }

 private:
  TVLMPageManager& pages_;
  PageTable& table_;
  std::unique_ptr<TVLMDiskRecordManager> records_;
  std::vector<int64_t> counters_;
};

// Single-user provider with the table list in memory. Create and drop work in the session given at
// construction and commit it there. Ids for tables, fields, indexes and constraints all come from
// one counter.
class PageTableProvider final : public TVLMTableProvider {
 public:
  PageTableProvider(TVLMDiskPageManager& pages, int32_t session)
      : pages_(pages), session_(session) {}
  TVLMPageManager& Pages() override { return pages_; }
  bool MultiUser() const override { return false; }
  bool TableExists(const std::string& name) override { return Find(name) != nullptr; }
  // Ids are handed out in order: table, fields, indexes, constraints. For a first table with 2
  // fields and 1 index, the table gets 1, the fields 2 and 3, and the index 4; the next table
  // starts at 5.
  void CreateTable(const std::string& name, TVLMTableDefinition& definition) override {
    auto table = std::make_unique<PageTable>();
    table->Name = name;
    table->Id = nextId_++;
    table->Definition.Fields.Assign(definition.Fields);
    table->Definition.Indexes = definition.Indexes;
    table->Definition.Constraints = definition.Constraints;
    TVLMTableDefinition& def = table->Definition;
    for (int32_t i = 0; i < def.Fields.Count(); ++i) def.Fields[i].SetObjectID(nextId_++);
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) def.Indexes[i].SetObjectID(nextId_++);
    for (int32_t i = 0; i < def.Constraints.Count(); ++i) def.Constraints[i].SetObjectID(nextId_++);
    def.Fields.ComputeLayout();
    def.Constraints.SetTableName(name);
    def.Constraints.NameUnnamed(name);
    def.Constraints.ResolveTargets(def.Fields, def.Indexes);
    TVLMDiskRecordManager records(pages_, table->Id);
    records.Prepare(def.Fields);
    table->RecordIndexRoot = records.CreatePageIndex(session_);
    {
      TVLMPageHold header(pages_.AddPage(session_, 0));
      table->HeaderPage = header->PageNo();
    }
    PageTableStore store(pages_, *table);
    for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
      TVLMBTreeRecordIndex index(pages_, def.Fields, def.Indexes[i], &store);
      index.Build(session_);
    }
    store.AutoincCounters() = VLMInitialAutoincCounters(def.Fields);
    store.WriteHeaderData(session_);
    pages_.CommitSession(session_);
    tables_.push_back(std::move(table));
  }
  // Each call builds a fresh store whose counters are loaded from the header page in the caller's
  // session.
  std::unique_ptr<TVLMTableStore> OpenTable(int32_t session, const std::string& name) override {
    auto store = std::make_unique<PageTableStore>(pages_, *Find(name));
    store->ReadHeaderData(session);
    return store;
  }
  // Indexes, then records, then the header page are released in the provider's own session, which
  // is then committed; the session argument is unused. Erasing the entry destroys the PageTable.
  void DropTable(int32_t, const std::string& name) override {
    PageTable* table = Find(name);
    PageTableStore store(pages_, *table);
    store.ReadHeaderData(session_);
    for (int32_t i = 0; i < table->Definition.Indexes.Count(); ++i) {
      TVLMBTreeRecordIndex index(pages_, table->Definition.Fields, table->Definition.Indexes[i],
                                 &store);
      index.Open();
      index.Drop(session_);
    }
    store.Records().Drop(session_);
    pages_.DeletePage(session_, table->HeaderPage);
    pages_.CommitSession(session_);
    for (auto it = tables_.begin(); it != tables_.end(); ++it)
      if (it->get() == table) {
        tables_.erase(it);
        break;
      }
  }
  // Only the in-memory name changes; no page is written.
  void RenameTable(int32_t, const std::string& name, const std::string& newName) override {
    Find(name)->Name = newName;
  }

 private:
  // Linear search using the engine's object-name comparison; returns nullptr when no table
  // matches.
  PageTable* Find(const std::string& name) {
    for (auto& table : tables_)
      if (VLMSameObjectName(table->Name, name)) return table.get();
    return nullptr;
  }
  TVLMDiskPageManager& pages_;
  int32_t session_;
  int32_t nextId_ = 1;
  std::vector<std::unique_ptr<PageTable>> tables_;
};

// Each test gets a new tables.vlm in a temporary directory, with an empty password and page size
// pageSize_, and a database whose provider works in kSession. TearDown drops cursors before the
// database, and the database before closing the file.
class TableEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pm_.CreateFile(dir_.File("tables.vlm"), TVLMPassword("", 0), 8, pageSize_);
    db_ = std::make_unique<TVLMDatabaseData>(std::make_unique<PageTableProvider>(pm_, kSession));
  }
  void TearDown() override {
    cursors_.clear();
    db_.reset();
    pm_.Close();
  }
  // The fixture owns the cursors, so returned references stay valid until TearDown. InTransaction
  // reads inTransaction_ on every call, so a test can change it at any point.
  TVLMLocalCursor& NewCursor(const std::string& table) {
    TVLMCursorSession session;
    session.SessionId = kSession;
    session.Database = db_.get();
    session.InTransaction = [this] { return inTransaction_; };
    cursors_.push_back(std::make_unique<TVLMLocalCursor>(session));
    cursors_.back()->SetTableName(table);
    return *cursors_.back();
  }

  static constexpr int32_t kSession = 1;
  uint32_t pageSize_ = 1024;
  bool inTransaction_ = false;
  TempDir dir_;
  TVLMDiskPageManager pm_;
  std::unique_ptr<TVLMDatabaseData> db_;
  std::vector<std::unique_ptr<TVLMLocalCursor>> cursors_;
};

}  // namespace vlm::test
