// TVLMRecordManager: the records of one table as the cursor walks them: record-id order, record
// numbers, the addresses of record bitmaps and the counters that tell a bitmap is stale. Disk
// tables keep their records on record pages; memory and temporary tables keep them in memory
// (spilling to a temporary file). The cursor sees only this interface.
//
// REQUIRES: the caller holds the database lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/system/record_id.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/key_path.h"

namespace vlm {

// What a forward walk in record-id order keeps between its steps, so that moving on to the next
// page needs no search of the table's page list: a run of listed pages from the one the walk is
// on, and the last record of a page when the walk read it. The manager that filled it trusts it
// only while nothing has changed its pages or its list since (Stamp); others ignore it.
struct TVLMRecordWalk {
  uint64_t Stamp = 0;  // 0: nothing kept
  std::vector<int32_t> Pages;
  size_t At = 0;              // Pages[At] is the page the walk is on
  TVLMKeyPath Path;           // leads to the list entry of Pages.back()
  TVLMRecordId Last;          // a page's last record, as the walk found it (page -1: none known)
  std::vector<uint8_t> Keys;  // list keys being read

  void Forget() {
    Stamp = 0;
    Pages.clear();
    Last = TVLMRecordId{};
  }
};

// What GetRecord is asked: the mode, optionally the first (next from before the first) or last
// (prior from after the last) record, the record to move from, a memory record to fill, and the
// walker's kept state (may be null).
struct TVLMRecordRequest {
  TVLMGetRecordMode Mode = TVLMGetRecordMode::Next;
  bool First = false;
  bool Last = false;
  TVLMRecordId RecordId;
  uint8_t* MemoryRecord = nullptr;
  TVLMRecordWalk* Walk = nullptr;
};

class TVLMRecordManager {
 public:
  virtual ~TVLMRecordManager() = default;

  virtual int64_t RecordCount() const = 0;
  // Changes with every insert, update, delete and empty; record bitmaps compare it.
  virtual int32_t ChangeCounter() const = 0;
  // Why the last change failed.
  virtual const std::string& LastError() const = 0;

  // Moves as the request says: kVLMRecordFound with `found` (and the memory record filled when
  // asked), kVLMBeforeFirst, kVLMAfterLast, or kVLMRecordNotFound when the current record is not
  // there. An empty table answers kVLMAfterLast.
  virtual int GetRecord(int32_t session, const TVLMRecordRequest& request, TVLMRecordId& found) = 0;
  // Reads one record into `memoryRecord` (when not null); false when there is none.
  virtual bool ReadRecord(int32_t session, const TVLMRecordId& recordId, uint8_t* memoryRecord) = 0;

  // The record with that 1-based number in record-id order (20113 past the end), and the number
  // of a record (0 when there is no such record).
  virtual TVLMRecordId RecordByNumber(int32_t session, int64_t number) = 0;
  virtual int64_t RecordNumber(int32_t session, const TVLMRecordId& recordId) = 0;

  // Record bitmaps in table order address a record by this number, below BitCount().
  virtual int64_t BitNumber(const TVLMRecordId& recordId) const = 0;
  virtual TVLMRecordId RecordIdOfBit(int64_t bitNumber) const = 0;
  virtual int64_t BitCount(int32_t session) = 0;
};

}  // namespace vlm
