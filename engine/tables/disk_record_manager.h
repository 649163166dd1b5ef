// TVLMDiskRecordManager: the stored records of one table. Records sit in slots of record pages
// (record_page.h); the table's record pages are listed in the record-page index, a B-tree of page
// numbers valued by the number of records on each page. Table order without an index is
// record-id order: pages by ascending number, slots by ascending slot.
//
// The manager keeps the record count and the table change counter in memory; the table's header
// data (TVLMDiskTableStorage) stores them. Every operation works in the caller's page-manager
// session; pages are freed with DeletePage, so a rollback never resurrects a freed page.
//
// Record pages, their bitmaps and the index counts come from the file: a page that is not a
// record page of this table reads as "record not found", a listed page without records raises,
// and every walk is bounded by the index.
//
// REQUIRES: the caller holds the open database's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pages/page_manager.h"
#include "engine/system/record_id.h"
#include "engine/tables/btree_page_index.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/field_def.h"
#include "engine/tables/record_manager.h"

namespace vlm {

class TVLMDiskPageManager;

class TVLMDiskRecordManager final : public TVLMRecordManager {
 public:
  TVLMDiskRecordManager(TVLMPageManager& pages, int32_t tableId);
  TVLMDiskRecordManager(const TVLMDiskRecordManager&) = delete;
  TVLMDiskRecordManager& operator=(const TVLMDiskRecordManager&) = delete;

  // Takes the record layout of `fields` (which must outlive the manager), computes R and resets
  // the counters. No record fitting a page raises 20174.
  void Prepare(const TVLMFieldDefs& fields);
  uint32_t RecordsPerPage() const { return recordsPerPage_; }
  int32_t TableId() const { return tableId_; }

  // The record-page index: created empty (its root allocated) or opened at its root.
  int32_t CreatePageIndex(int32_t session);
  void OpenPageIndex(int32_t rootPageNo);
  int32_t PageIndexRoot() const;
  TVLMBTreeRecordPageIndex& PageIndex() { return *index_; }

  // The in-memory counters the header data stores. Setting them (after the header data was read
  // again) also forgets what the manager knew about room on pages.
  int64_t RecordCount() const override { return recordCount_; }
  int32_t ChangeCounter() const override { return changeCounter_; }
  void SetCounters(int64_t recordCount, int32_t changeCounter);

  // Stores the memory record in the lowest free slot of a page with room (or of a new page);
  // record count and change counter + 1. False on any failure; LastError() then tells why.
  bool Insert(int32_t session, const uint8_t* memoryRecord, TVLMRecordId& recordId);
  // Overwrites the slot; true when it held a record (change counter + 1).
  bool Update(int32_t session, const uint8_t* memoryRecord, const TVLMRecordId& recordId);
  // Clears the slot; true when it held a record. A page left empty is freed and leaves the index.
  bool Delete(int32_t session, const TVLMRecordId& recordId);
  const std::string& LastError() const override { return lastError_; }

  // Moves as the request says: kVLMRecordFound with `found` (and the memory record filled when
  // asked), kVLMBeforeFirst, kVLMAfterLast, or kVLMRecordNotFound when the current record is not
  // there. An empty table answers kVLMAfterLast.
  int GetRecord(int32_t session, const TVLMRecordRequest& request, TVLMRecordId& found) override;
  // Reads one record into `memoryRecord` (when not null); false when the slot holds none.
  bool ReadRecord(int32_t session, const TVLMRecordId& recordId, uint8_t* memoryRecord) override;

  // Calls `visit` with every record in record-id order, read a page at a time: each listed page
  // is fetched once and its records converted before `visit` sees them (the page is no longer
  // held then, so `visit` may change pages). A listed page without records raises 20143.
  void ForEachRecord(
      int32_t session,
      const std::function<void(const TVLMRecordId&, const uint8_t* memoryRecord)>& visit);

  // The record with that 1-based number in record-id order (20113 past the end), and the
  // number of a record (0 when the slot holds no record).
  TVLMRecordId RecordByNumber(int32_t session, int64_t number) override;
  int64_t RecordNumber(int32_t session, const TVLMRecordId& recordId) override;

  // Record bitmaps in table order address a record by page x R + slot.
  int64_t BitNumber(const TVLMRecordId& recordId) const override;
  TVLMRecordId RecordIdOfBit(int64_t bitNumber) const override;
  // (last record page + 1) x R, or 1 without record pages.
  int64_t BitCount(int32_t session) override;

  // The sum of the counts in the record-page index.
  int64_t IndexedRecordCount(int32_t session);
  // Raises 20292 when the index and the record count disagree.
  void VerifyRecordCount(int32_t session);

  // Frees every record page and clears the index; record count 0, change counter + 1.
  void Empty(int32_t session);
  // Empties and frees the index.
  void Drop(int32_t session);
  // Rebuilds the index from the record pages of this table found in the file (pages marked
  // used whose raw header says type 10, owner = table id and a live counter) and recounts the
  // records. Records as long as a page's usable size raise 10512 with the table's name.
  void RepairPageIndex(int32_t session, TVLMDiskPageManager& disk, const std::string& tableName);

  // Appends the record pages and the index's pages.
  void CollectPages(int32_t session, std::vector<int32_t>& pages);

 private:
  // The record page, held; nullptr when the page is no record page of this table.
  TVLMPage* FetchRecordPage(int32_t session, int32_t pageNo);
  // Pages or the page list may have changed: walks kept so far are no longer trusted.
  void Changed();
  // True when `walk` was kept by this manager with nothing changed since.
  bool Kept(const TVLMRecordWalk* walk) const;
  // The first listed page, and the listed page after `pageNo`; -1 for none. With a walk, the run
  // of pages that follows is kept in it, and a kept run answers without a search.
  int32_t FirstListedPage(int32_t session, TVLMRecordWalk* walk);
  int32_t NextListedPage(int32_t session, int32_t pageNo, TVLMRecordWalk* walk);
  // Keeps the run of listed pages from the entry `walk.Path` names; returns its first page.
  int32_t KeepRun(int32_t session, TVLMRecordWalk& walk);
  void CheckPrepared() const;
  // Where a new record goes: a listed page with room (-1 for none). When it is the last listed
  // page, `Path` leads to its index entry and `Count` is its record count, so the count can be
  // raised in place without a second search of the index.
  struct Placement {
    int32_t PageNo = -1;
    bool Last = false;
    uint16_t Count = 0;
    TVLMKeyPath Path;
  };
  Placement PageWithRoom(int32_t session);
  bool DoInsert(int32_t session, const uint8_t* memoryRecord, TVLMRecordId& recordId);
  void ToMemory(const uint8_t* stored, uint8_t* memoryRecord) const;
  // The first or last used slot of a listed page (20143 / 20144 when it has none).
  // Both fill `memoryRecord` (when not null) from the record found while its page is held.
  TVLMRecordId EdgeRecord(int32_t session, int32_t pageNo, bool first, uint8_t* memoryRecord,
                          TVLMRecordWalk* walk = nullptr);
  int StepFrom(int32_t session, const TVLMRecordId& from, bool forward, TVLMRecordId& found,
               uint8_t* memoryRecord, TVLMRecordWalk* walk);

  TVLMPageManager& pages_;
  int32_t tableId_;
  const TVLMFieldDefs* fields_ = nullptr;
  uint32_t recordsPerPage_ = 0;
  uint32_t storedLength_ = 0;
  std::unique_ptr<TVLMBTreeRecordPageIndex> index_;
  int64_t recordCount_ = 0;
  int32_t changeCounter_ = 0;
  std::string lastError_;
  std::vector<uint8_t> stored_;  // a stored record being converted
  // A search of the index found no page with room and no record was deleted since.
  bool noRoomElsewhere_ = false;
  // Changes whenever a record is inserted or deleted, the index changes or the counters are read
  // again; walks carry the stamp they were kept under.
  uint64_t stamp_ = 0;
};

}  // namespace vlm
