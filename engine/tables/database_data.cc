// The table engine's state of one open database: open tables, commits and rollbacks.
#include "engine/tables/database_data.h"

#include <cctype>

#include "engine/file/exception.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"

namespace vlm {

namespace {
// Upper-cases each byte with std::toupper, so names differing only in ASCII letter case share one
// entry in tables_.
std::string Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}
}  // namespace

TVLMDatabaseData::TVLMDatabaseData(std::unique_ptr<TVLMTableProvider> provider)
    : provider_(std::move(provider)) {}

TVLMDatabaseData::~TVLMDatabaseData() = default;

// Takes no lock itself; FindOrOpenTable calls it with the database lock held.
TVLMTableData* TVLMDatabaseData::FindOpenTable(const std::string& name) {
  auto it = tables_.find(Key(name));
  return it == tables_.end() ? nullptr : it->second.get();
}

// The lookup and the open happen under one lock, so two cursors opening the same table get the
// same TVLMTableData.
TVLMTableData& TVLMDatabaseData::FindOrOpenTable(int32_t session, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (TVLMTableData* table = FindOpenTable(name)) return *table;
  if (!provider_->TableExists(name))
    throw EVLMException(10027, "Table not found, table name = %s", {name});
  auto table = std::make_unique<TVLMTableData>(*this, provider_->OpenTable(session, name));
  TVLMTableData& result = *table;
  tables_[Key(name)] = std::move(table);
  return result;
}

void TVLMDatabaseData::ReleaseTable(TVLMTableData& table) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  // The data stays while any cursor is on the table. Erasing destroys it, since tables_ owns it.
  if (!table.Cursors().empty()) return;
  tables_.erase(Key(table.TableName()));
}

void TVLMDatabaseData::CommitSession(int32_t session) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  provider_->Pages().CommitSession(session);
}

void TVLMDatabaseData::RollbackSession(int32_t session) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  provider_->Pages().RollbackSession(session);
  // Runs after the pages are rolled back, so tables reread header data that no longer holds the
  // session's changes.
  ForgetSessionChanges(session);
}

void TVLMDatabaseData::ForgetSessionChanges(int32_t session) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  for (auto& [name, table] : tables_) {
    table->AfterRollback(session);
    // Each cursor of every open table drops its cached state.
    for (TVLMLocalCursor* cursor : table->Cursors()) cursor->ForgetCachedState();
  }
}

}  // namespace vlm
