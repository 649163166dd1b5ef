// Tables of a database file for the table engine: TVLMDiskTableStore puts a table's storage
// behind the engine's store interface, and TVLMDiskTableProvider finds, creates, drops and
// renames tables through the file's table list. VLMTableEngineFor gives the one table-engine
// state of an open file, shared by every connection to it.
#pragma once

#include <memory>
#include <string>

#include "engine/file/disk_database_data.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/table_store.h"

namespace vlm {

// Puts one table's disk storage behind the engine's store interface, and one database file behind
// its table-provider interface. The store owns its TVLMDiskTableStorage and forwards every call to
// it, but opens nothing itself: the provider's OpenTable opens the storage before handing the
// store out, and the store's destructor closes it. The provider keeps a reference to the file's
// data and passes table-list work to the storage and the file. VLMTableEngineFor builds an engine
// state around a provider.
class TVLMDiskTableStore final : public TVLMTableStore {
 public:
  // The storage starts closed; the accessors below that reach the record or BLOB manager need it
  // open.
  explicit TVLMDiskTableStore(TVLMDiskDatabaseData& database) : storage_(database) {}
  ~TVLMDiskTableStore() override;

  TVLMDiskTableStorage& Storage() { return storage_; }

  const std::string& TableName() const override { return storage_.TableName(); }
  int32_t TableId() const override { return storage_.TableId(); }
  // Page-manager calls, NextObjectID included, go to the database the storage belongs to, so ids
  // are drawn from the file and not from the table.
  TVLMPageManager& Pages() override { return storage_.Database().Pages(); }
  TVLMFieldDefs& Fields() override { return storage_.Fields(); }
  TVLMIndexDefs& Indexes() override { return storage_.Indexes(); }
  TVLMConstraintDefs& Constraints() override { return storage_.Constraints(); }
  TVLMDiskRecordManager& Records() override { return storage_.Records(); }
  std::vector<int64_t>& AutoincCounters() override { return storage_.AutoincCounters(); }
  void ReadHeaderData(int32_t session) override { storage_.ReadHeaderData(session); }
  void WriteHeaderData(int32_t session) override { storage_.WriteHeaderData(session); }
  bool InsertRecord(int32_t session, uint8_t* record, TVLMRecordId& id) override {
    return storage_.InsertRecord(session, record, id);
  }
  bool UpdateRecord(int32_t session, uint8_t* record, const TVLMRecordId& id) override {
    return storage_.UpdateRecord(session, record, id);
  }
  bool DeleteRecord(int32_t session, uint8_t* record, const TVLMRecordId& id) override {
    return storage_.DeleteRecord(session, record, id);
  }
  bool ReadRecord(int32_t session, const TVLMRecordId& id, uint8_t* record) override {
    return storage_.ReadRecord(session, id, record);
  }
  int StepRecord(int32_t session, TVLMRecordRequest request, TVLMRecordId& found,
                 uint8_t* record) override {
    return storage_.StepRecord(session, request, found, record);
  }
  void Empty(int32_t session) override { storage_.Empty(session); }
  // Points at the storage's own BLOB manager, which exists only between Open and Close.
  TVLMDiskBlobManager* Blobs() override { return &storage_.Blobs(); }
  void WriteMetadata(int32_t session) override { storage_.WriteMetadata(session); }
  int32_t NextObjectID() override { return storage_.Database().Pages().NextObjectID(); }
  bool ReadIndexedRecord(int32_t session, const TVLMRecordId& id, uint8_t* record) override {
    return storage_.ReadIndexedRecord(session, id, record);
  }
  void ForEachRecord(
      int32_t session,
      const std::function<void(const TVLMRecordId&, const uint8_t*)>& visit) override {
    storage_.ForEachRecord(session, visit);
  }

 private:
  // Held by value, so a store and its table storage are created and destroyed together.
  TVLMDiskTableStorage storage_;
};

class TVLMDiskTableProvider final : public TVLMTableProvider {
 public:
  // Only a reference is kept, so the database data must outlive the provider.
  explicit TVLMDiskTableProvider(TVLMDiskDatabaseData& database) : database_(database) {}

  TVLMPageManager& Pages() override { return database_.Pages(); }
  bool MultiUser() const override { return database_.MultiUser(); }
  bool TableExists(const std::string& name) override;
  void CreateTable(const std::string& name, TVLMTableDefinition& definition) override;
  std::unique_ptr<TVLMTableStore> OpenTable(int32_t session, const std::string& name) override;
  void DropTable(int32_t session, const std::string& name) override;
  void RenameTable(int32_t session, const std::string& name, const std::string& newName) override;

 private:
  TVLMDiskDatabaseData& database_;
};

// The table-engine state of an open database file, created on first use and shared while
// anyone holds it.
std::shared_ptr<TVLMDatabaseData> VLMTableEngineFor(TVLMDiskDatabaseData& database);

}  // namespace vlm
