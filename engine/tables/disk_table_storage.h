// TVLMDiskTableStorage: where one table of a database file lives and what it stores there.
//
// The table list maps the table's name to its id and to the first pages of its three internal
// files: the metadata file (definitions and the roots of the two page indexes, zlib level 1),
// the most-updated file (the header data: autoinc counters, change counter, record count) and the
// locks file. The storage opens them, reads the definitions, and owns the table's record manager
// and BLOB manager. It creates, opens, empties and drops a table at page level, and answers the
// record indexes' questions about records (TVLMIndexRecordSource).
//
// Header data is read when the table is opened and written after every change; in between the
// counters in memory are the authority. Metadata and header data are outside input: their sizes
// and counts are checked before anything is taken from them.
//
// REQUIRES: the caller holds the open database's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/disk_database_data.h"
#include "engine/system/internal_file.h"
#include "engine/system/table_locks.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/disk_record_manager.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "engine/tables/record_key_ref.h"

namespace vlm {

// The definitions a table is created with.
struct TVLMTableDefinition {
  TVLMFieldDefs Fields;
  TVLMIndexDefs Indexes;
  TVLMConstraintDefs Constraints;
};

class TVLMDiskTableStorage final : public TVLMIndexRecordSource {
 public:
  explicit TVLMDiskTableStorage(TVLMDiskDatabaseData& database);
  ~TVLMDiskTableStorage() override;
  TVLMDiskTableStorage(const TVLMDiskTableStorage&) = delete;
  TVLMDiskTableStorage& operator=(const TVLMDiskTableStorage&) = delete;

  // Creates the table's pages in the system session and commits them: the table and each
  // field, index and constraint get fresh object ids; constraints get the table's name, names
  // and resolved targets; the three internal files, the record-page index, the BLOB-page index
  // (only with a large-value field), empty index trees, header data and metadata are written and
  // the table is added to the table list. Any failure rolls the system session back and
  // re-raises. The definitions are updated with ids and root pages. Returns the table id.
  static int32_t Create(TVLMDiskDatabaseData& database, const std::string& name,
                        TVLMTableDefinition& definition);

  // Opens the table named `name` (30396 when there is none). Header data that cannot be read
  // raises 20164; a record count that the record-page index does not sum to raises 20292 (in
  // single-user mode). With `repair`, either is mended instead: the record-page index is rebuilt
  // from the record pages, header data and metadata are written and the session is committed;
  // the result says whether that happened.
  bool Open(int32_t session, const std::string& name, bool repair = false);
  // Closes the table; 20150 when BLOB cache entries were left (the table is closed anyway).
  void Close();
  bool IsOpen() const { return open_; }

  // Removes every record and large value, clears every index, sets the autoinc counters to
  // their initial values, the record count to 0 and raises the change counter; header data is
  // written. In the caller's session (not committed).
  void Empty(int32_t session);
  // Drops the open table in the system session and commits: its records, values, indexes,
  // page indexes and internal files are freed and it leaves the table list; the storage is
  // closed. Failure rolls the system session back and re-raises.
  void Drop();

  const std::string& TableName() const { return name_; }
  int32_t TableId() const { return tableId_; }
  TVLMDiskDatabaseData& Database() { return database_; }
  TVLMFieldDefs& Fields() { return definition_.Fields; }
  TVLMIndexDefs& Indexes() { return definition_.Indexes; }
  TVLMConstraintDefs& Constraints() { return definition_.Constraints; }
  TVLMDiskRecordManager& Records() { return *records_; }
  TVLMDiskBlobManager& Blobs() { return *blobs_; }
  TVLMTableLocksFile& LocksFile() { return locks_; }

  // The last autoinc value of each field, in field order (0 for fields that are not autoinc).
  std::vector<int64_t>& AutoincCounters() { return autoinc_; }
  // Header data: autoinc counters, change counter, record count. Reading raises "Invalid table
  // header data" (20164) for a content that does not match the table's fields.
  void ReadHeaderData(int32_t session);
  void WriteHeaderData(int32_t session);
  // Writes the definitions and page-index roots (after a change of structure).
  void WriteMetadata(int32_t session);

  // Whole-record steps in the caller's session, not committed, without indexes: the record's
  // changed large values are written (or removed) first, header data after.
  bool InsertRecord(int32_t session, uint8_t* memoryRecord, TVLMRecordId& recordId);
  bool UpdateRecord(int32_t session, uint8_t* memoryRecord, const TVLMRecordId& recordId);
  bool DeleteRecord(int32_t session, uint8_t* memoryRecord, const TVLMRecordId& recordId);
  // Reads a record into a memory record buffer; that buffer's unmodified cache entries are
  // released first. False when the slot holds no record.
  bool ReadRecord(int32_t session, const TVLMRecordId& recordId, uint8_t* memoryRecord);
  // A step in record-id order that reads the record found in the same visit to its page; the
  // buffer is released first as ReadRecord does.
  int StepRecord(int32_t session, TVLMRecordRequest request, TVLMRecordId& found,
                 uint8_t* memoryRecord);
  // Calls `visit` for every record id in record-id order; stops when it returns false.
  void ForEachRecordId(int32_t session, const std::function<bool(const TVLMRecordId&)>& visit);

  // TVLMIndexRecordSource.
  bool ReadIndexedRecord(int32_t session, const TVLMRecordId& recordId,
                         uint8_t* memoryRecord) override;
  void ForEachRecord(
      int32_t session,
      const std::function<void(const TVLMRecordId&, const uint8_t* memoryRecord)>& visit) override;

  // Every page the table owns: its internal files, page indexes, record and BLOB pages and index
  // trees (for integrity checks).
  void CollectPages(int32_t session, std::vector<int32_t>& pages);

 private:
  void CheckOpen() const;
  void ReadMetadata(int32_t session);
  void Prepare();
  void ResetAutoinc();

  TVLMDiskDatabaseData& database_;
  TVLMDiskPageManager& pages_;
  bool open_ = false;
  std::string name_;
  int32_t tableId_ = -1;
  TVLMTableDefinition definition_;
  TVLMInternalDBTransactedAccessFile metadata_;
  TVLMInternalDBTransactedAccessFile mostUpdated_;
  TVLMTableLocksFile locks_;
  std::unique_ptr<TVLMDiskRecordManager> records_;
  std::unique_ptr<TVLMDiskBlobManager> blobs_;
  std::vector<int64_t> autoinc_;
  // Roots read from the metadata, kept until the managers open them.
  int32_t recordIndexRoot_ = -1;
  int32_t blobIndexRoot_ = -1;
};

}  // namespace vlm
