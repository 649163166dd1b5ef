// What the benchmarks share: timing a piece of work, and for those that work through a
// connection, a new encrypted database file, open, and the cursor session of that connection.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

namespace vlm::bench {

// Wall-clock seconds `body` took.
inline double Seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Replaces `path` by a new database file of `pageSize`-byte pages and opens `db` on it.
inline void CreateBenchDatabase(TVLMDatabase& db, const std::string& path, int32_t pageSize) {
  std::filesystem::remove(path);
  db.SetDatabaseName("bench");
  db.SetDatabaseFileName(path);
  db.SetPassword("bench password");
  db.SetCryptoAlgorithm(1);
  db.SetSilentMode(true);
  db.SetPageSize(pageSize);
  db.CreateDatabase();
  db.Open();
}

}  // namespace vlm::bench
