// Tables that never reach a database file. Temporary tables hold the intermediate and final
// results of queries and live in the process's "TEMP" database state; memory tables are
// ordinary tables held in memory and live in a "MEMORY" state. Both are read and written
// through the same cursors as disk tables; what differs is where records, index pages and large
// values are kept (temp_record_manager.h, memory_record_manager.h, temp_page_manager.h,
// temp_blob_manager.h).
//
// A temporary table keeps its records in memory up to a limit derived from the memory figure
// (a tenth of it) and writes the rest to an unlinked temporary file, encrypted with a key made
// for the run, since results hold user data. Its records are appended only: edits give status
// -9, deletes -10, an update fails with -2; constraints are not checked and defaults are not
// applied.
//
// TVLMTemporaryTable is the SQL engine's handle on one result table:
//
//   TVLMTemporaryTable result(VLMTemporaryDatabase(), session, fields);
//   result.Writer().SetFieldValue(0, value);      // the record being filled
//   result.Append();                              // stored; a fresh all-NULL record follows
//   std::string byName = result.AddIndex({{"name"}});
//   auto cursor = result.OpenCursor(byName);      // reads in that order
//
// REQUIRES: one thread per table handle and cursor; the database lock is taken inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tables/database_data.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "engine/tables/local_cursor.h"

namespace vlm {

class TVLMTemporaryTableProvider;
class TVLMMemoryTableProvider;

// The "TEMP" state: temporary tables of this process.
class TVLMTemporaryDatabaseData final : public TVLMDatabaseData {
 public:
  TVLMTemporaryDatabaseData();
  ~TVLMTemporaryDatabaseData();

  static constexpr const char* kName = "TEMP";
  std::string Name() const { return kName; }
  // Object ids of this state: 1, 2, 3, ... taken under the database lock.
  int32_t NextObjectId();
  // The figure the in-memory limits are a tenth of, in bytes; 0 (the default) takes the memory
  // manager's available memory when a table is created. Tables created later use the new
  // figure.
  void SetMemoryFigure(uint64_t bytes);
  uint64_t MemoryFigure();
  // Whether tables created from now on keep everything in memory (never a temporary file).
  void SetKeepInMemory(bool keep);

 private:
  TVLMTemporaryTableProvider& provider_;
};

// The "MEMORY" state: memory tables, created and used through cursors by name.
class TVLMMemoryDatabaseData final : public TVLMDatabaseData {
 public:
  TVLMMemoryDatabaseData();
  ~TVLMMemoryDatabaseData();

  static constexpr const char* kName = "MEMORY";
  std::string Name() const { return kName; }
  int32_t NextObjectId();

 private:
  TVLMMemoryTableProvider& provider_;
};

// The process's states, created on first use.
TVLMTemporaryDatabaseData& VLMTemporaryDatabase();
TVLMMemoryDatabaseData& VLMMemoryDatabase();

// A session record for cursors on a temporary or memory state (never in a transaction).
TVLMCursorSession VLMTableSession(TVLMDatabaseData& database, int32_t session);

class TVLMTemporaryTable {
 public:
  // Creates a table named "TEMPORARY_TABLE_" and a fresh GUID with these fields (their layout
  // computed here); "Error creating table - no fields were specified" (10132) without fields.
  // `keepInMemory` never spills to a file.
  TVLMTemporaryTable(TVLMTemporaryDatabaseData& database, int32_t session,
                     const TVLMFieldDefs& fields, bool keepInMemory = false);
  // Closes every cursor opened here and drops the table with its temporary file.
  ~TVLMTemporaryTable();
  TVLMTemporaryTable(const TVLMTemporaryTable&) = delete;
  TVLMTemporaryTable& operator=(const TVLMTemporaryTable&) = delete;

  const std::string& Name() const { return name_; }
  TVLMTemporaryDatabaseData& Database() { return database_; }
  // The table's fields with their layout (field numbers as given).
  const TVLMFieldDefs& Fields();

  // The record being filled: starts all NULL; set values through the cursor (SetFieldValue,
  // OpenBlob / CloseBlob for large values).
  TVLMLocalCursor& Writer();
  // Stores the writer's record and starts a fresh one. False (nothing stored) when a unique
  // index already holds a record with the same key, which is how DISTINCT drops duplicates.
  // Raises when the record cannot be stored.
  bool Append();
  int64_t RecordCount();
  // Whether records went past the in-memory limit into the temporary file.
  bool SpilledToFile();

  // Builds an index over the table's records; records appended later enter it too. Returns the
  // index's name ("TEMPORARY_INDEX_" and a GUID). Raises while a cursor of OpenCursor is open.
  std::string AddIndex(const std::vector<TVLMIndexColumn>& columns, bool unique = false);

  // A cursor on the table in the index's order ("" = append order), before the first record.
  // The table keeps it; it is closed when the table is dropped or by CloseCursor.
  TVLMLocalCursor& OpenCursor(const std::string& indexName = "");
  void CloseCursor(TVLMLocalCursor& cursor);

 private:
  TVLMTemporaryDatabaseData& database_;
  int32_t session_;
  std::string name_;
  std::unique_ptr<TVLMLocalCursor> writer_;
  std::vector<std::unique_ptr<TVLMLocalCursor>> readers_;
};

}  // namespace vlm
