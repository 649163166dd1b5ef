// TVLMDatabaseData: the table engine's state of one open database. It owns the open tables
// (TVLMTableData, shared by every cursor on a table), the database lock every table operation
// holds, the sessions' autoinc memories, and commit and rollback of a session's pages. Where
// tables live is the business of a TVLMTableProvider (the database file's table list and table
// storage, or a test's stand-in).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/tables/autoinc.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/table_store.h"

namespace vlm {

class TVLMTableData;

class TVLMTableProvider {
 public:
  virtual ~TVLMTableProvider() = default;
  virtual TVLMPageManager& Pages() = 0;
  virtual bool MultiUser() const = 0;
  // Case-insensitive.
  virtual bool TableExists(const std::string& name) = 0;
  // Creates and commits the table's pages; the definition gets ids and roots.
  virtual void CreateTable(const std::string& name, TVLMTableDefinition& definition) = 0;
  // Opens an existing table (its name as stored is in the store).
  virtual std::unique_ptr<TVLMTableStore> OpenTable(int32_t session, const std::string& name) = 0;
  // Drops a table no cursor has open; committed.
  virtual void DropTable(int32_t session, const std::string& name) = 0;
  virtual void RenameTable(int32_t session, const std::string& name,
                           const std::string& newName) = 0;
};

class TVLMDatabaseData {
 public:
  explicit TVLMDatabaseData(std::unique_ptr<TVLMTableProvider> provider);
  ~TVLMDatabaseData();
  TVLMDatabaseData(const TVLMDatabaseData&) = delete;
  TVLMDatabaseData& operator=(const TVLMDatabaseData&) = delete;

  // The database lock: re-entrant, one per open database (the page manager's).
  std::recursive_mutex& Lock() { return provider_->Pages().Lock(); }
  TVLMTableProvider& Provider() { return *provider_; }
  TVLMPageManager& Pages() { return provider_->Pages(); }
  bool MultiUser() const { return provider_->MultiUser(); }

  bool TableExists(const std::string& name) { return provider_->TableExists(name); }
  // The open table data of `name`, opening it on first use ("Table not found, table name = %s",
  // 10027, when there is none).
  TVLMTableData& FindOrOpenTable(int32_t session, const std::string& name);
  // The open table data of `name`, or nullptr.
  TVLMTableData* FindOpenTable(const std::string& name);
  // Frees the table data once no cursor uses it.
  void ReleaseTable(TVLMTableData& table);

  void CommitSession(int32_t session);
  // Rolls the session's pages back; every open table rereads its header data and forgets
  // cached positions and bitmaps.
  void RollbackSession(int32_t session);
  // After the session's pages were rolled back by its connection: the same rereading and
  // forgetting, without touching the pages.
  void ForgetSessionChanges(int32_t session);

  TVLMSequenceValues& SequenceValues(int32_t session) { return sequences_[session]; }

 private:
  std::unique_ptr<TVLMTableProvider> provider_;
  std::map<std::string, std::unique_ptr<TVLMTableData>> tables_;  // by upper-case name
  std::map<int32_t, TVLMSequenceValues> sequences_;
};

}  // namespace vlm
