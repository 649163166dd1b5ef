// TVLMTableStore: what the table engine needs from the place a table's records live. The disk
// implementation sits on the table's storage in the database file; each store answers record
// reads and writes in a page-manager session, keeps the header data (autoinc counters, change
// counter, record count) and the definitions, and hands out the record manager that knows
// record-id order, record numbers and bitmap addresses.
//
// REQUIRES: the caller holds the database lock for every call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/pages/page_manager.h"
#include "engine/tables/blob_manager.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/disk_record_manager.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "engine/tables/record_key_ref.h"
#include "engine/tables/record_manager.h"

namespace vlm {

class TVLMTableStore : public TVLMIndexRecordSource {
 public:
  ~TVLMTableStore() override = default;

  virtual const std::string& TableName() const = 0;
  virtual int32_t TableId() const = 0;
  virtual TVLMPageManager& Pages() = 0;
  virtual TVLMFieldDefs& Fields() = 0;
  virtual TVLMIndexDefs& Indexes() = 0;
  virtual TVLMConstraintDefs& Constraints() = 0;
  virtual TVLMRecordManager& Records() = 0;
  virtual std::vector<int64_t>& AutoincCounters() = 0;

  virtual void ReadHeaderData(int32_t session) = 0;
  virtual void WriteHeaderData(int32_t session) = 0;

  // Not committed; large values go with their record, and the header data is written after.
  virtual bool InsertRecord(int32_t session, uint8_t* memoryRecord, TVLMRecordId& recordId) = 0;
  virtual bool UpdateRecord(int32_t session, uint8_t* memoryRecord,
                            const TVLMRecordId& recordId) = 0;
  virtual bool DeleteRecord(int32_t session, uint8_t* memoryRecord,
                            const TVLMRecordId& recordId) = 0;
  virtual bool ReadRecord(int32_t session, const TVLMRecordId& recordId, uint8_t* memoryRecord) = 0;
  // One step in record-id order as Records().GetRecord takes it, reading the record found into
  // `memoryRecord` as ReadRecord would. Stores that can read the record while finding it
  // override this to touch its page once. A record found but not read raises 20170.
  virtual int StepRecord(int32_t session, TVLMRecordRequest request, TVLMRecordId& found,
                         uint8_t* memoryRecord) {
    request.MemoryRecord = nullptr;
    const int result = Records().GetRecord(session, request, found);
    if (result == kVLMRecordFound && !ReadRecord(session, found, memoryRecord))
      throw EVLMException(20170, "Cannot read record %d %d", {found.PageNo, found.Slot});
    return result;
  }
  // Removes every record; counters back to their initial values.
  virtual void Empty(int32_t session) = 0;
  // The table's large values, or nullptr when the store keeps none.
  virtual TVLMDiskBlobManager* Blobs() { return nullptr; }
  // The large values as a cursor reads and writes them: the disk manager above, or the store's
  // own.
  virtual TVLMBlobManager* BlobValues() { return Blobs(); }
  // Temporary tables refuse edits and deletes and skip constraint checks and defaults.
  virtual bool Temporary() const { return false; }
  // Stores the definitions after a change of structure (indexes added or dropped, fields
  // renamed); stores that keep none in the file do nothing.
  virtual void WriteMetadata(int32_t session) { (void)session; }
  // A fresh object id for a new index or constraint: the file's counter, or here one above every
  // id of the table.
  virtual int32_t NextObjectID() {
    int32_t id = TableId();
    for (const auto& field : Fields()) id = std::max(id, field->ObjectID());
    for (const auto& index : Indexes()) id = std::max(id, index->ObjectID());
    for (const auto& constraint : Constraints()) id = std::max(id, constraint->ObjectID());
    return id + 1;
  }
};

}  // namespace vlm
