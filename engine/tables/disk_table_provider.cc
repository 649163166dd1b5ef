// The table engine's view of a database file's tables: stores over table storage, and the
// table list operations behind create, drop and rename.
#include "engine/tables/disk_table_provider.h"

#include <map>
#include <mutex>

#include "engine/file/exception.h"

namespace vlm {

// Implements the disk table provider on top of TVLMDiskTableStorage, with each provider call first
// taking the page manager's recursive lock. TableExists and RenameTable also take the tables lock
// and reload the table list, while CreateTable, OpenTable and DropTable leave the list to the
// storage. VLMTableEngineFor keeps one engine state per database object, held weakly, and ties the
// database's rollbacks to it.
TVLMDiskTableStore::~TVLMDiskTableStore() {
  try {
    if (storage_.IsOpen()) storage_.Close();
  } catch (...) {
  }
}

bool TVLMDiskTableProvider::TableExists(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(database_.Pages().Lock());
  TVLMTablesLock tables(database_);
  database_.Tables().Load();
  return database_.Tables().Contains(name);
}

void TVLMDiskTableProvider::CreateTable(const std::string& name, TVLMTableDefinition& definition) {
  std::lock_guard<std::recursive_mutex> lock(database_.Pages().Lock());
  TVLMDiskTableStorage::Create(database_, name, definition);
}

std::unique_ptr<TVLMTableStore> TVLMDiskTableProvider::OpenTable(int32_t session,
                                                                 const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(database_.Pages().Lock());
  auto store = std::make_unique<TVLMDiskTableStore>(database_);
  // If Open throws, the unique_ptr destroys the store, and the store's destructor finds the
  // storage closed and does nothing more.
  store->Storage().Open(session, name);
  return store;
}

void TVLMDiskTableProvider::DropTable(int32_t session, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(database_.Pages().Lock());
  TVLMDiskTableStorage storage(database_);
  storage.Open(session, name);
  // Drop commits in the system session and closes the storage; if it fails, the local's destructor
  // closes the storage instead.
  storage.Drop();
}

void TVLMDiskTableProvider::RenameTable(int32_t session, const std::string& name,
                                        const std::string& newName) {
  std::lock_guard<std::recursive_mutex> lock(database_.Pages().Lock());
  TVLMDiskTableStorage storage(database_);
  storage.Open(session, name);
  try {
    TVLMTablesLock tables(database_);
    database_.Tables().Load();
    database_.Tables().Rename(name, newName);
    // Constraints carry their table's name.
    storage.Constraints().SetTableName(newName);
    // The new name goes into the metadata in the system session and is committed with the list
    // change. Any failure rolls both back and reloads the list, so its in-memory copy loses the
    // rename.
    storage.WriteMetadata(kVLMSystemSession);
    database_.Pages().CommitSession(kVLMSystemSession);
  } catch (...) {
    try {
      database_.Pages().RollbackSession(kVLMSystemSession);
      database_.Tables().Load();
    } catch (...) {
    }
    storage.Close();
    throw;
  }
  storage.Close();
}

std::shared_ptr<TVLMDatabaseData> VLMTableEngineFor(TVLMDiskDatabaseData& database) {
  static std::mutex mutex;
  static std::map<TVLMDiskDatabaseData*, std::weak_ptr<TVLMDatabaseData>> engines;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = engines.begin(); it != engines.end();)
    it = it->second.expired() ? engines.erase(it) : std::next(it);
  // For a database not yet seen, operator[] leaves an empty entry whose lock() yields null.
  if (auto existing = engines[&database].lock()) return existing;
  auto engine =
      std::make_shared<TVLMDatabaseData>(std::make_unique<TVLMDiskTableProvider>(database));
  engines[&database] = engine;
  std::weak_ptr<TVLMDatabaseData> weak = engine;
  // The observer holds only a weak pointer, so it neither keeps the engine alive nor calls into
  // one already freed.
  database.SetRollbackObserver([weak](int32_t session) {
    if (auto live = weak.lock()) live->ForgetSessionChanges(session);
  });
  return engine;
}

}  // namespace vlm
