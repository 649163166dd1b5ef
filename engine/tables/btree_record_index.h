// TVLMBTreeRecordIndex: one open index of a table. It keeps (key, record id) entries in a B-tree
// in the order of its TVLMRecordKeyRef and answers the table engine's questions: which record
// comes next or before in key order, where a key is, which number a record has in key order.
//
// Every insert, update (one change) and delete raises the definition's IndexVersion, which
// tells a cursor's position cache whether its key path still holds.
//
// REQUIRES: the caller holds the open database's lock; pages are those of `pages`.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/pages/page_manager.h"
#include "engine/tables/btree.h"
#include "engine/tables/index_def.h"
#include "engine/tables/index_position_cache.h"
#include "engine/tables/record_key_ref.h"

namespace vlm {

enum class TVLMGetRecordMode : uint8_t { Current = 0, Next = 1, Prior = 2 };

// Outcomes of moving to a record.
inline constexpr int kVLMRecordFound = 0;
inline constexpr int kVLMBeforeFirst = 1;
inline constexpr int kVLMAfterLast = 2;
inline constexpr int kVLMRecordNotFound = 3;

struct TVLMIndexGetRequest {
  TVLMGetRecordMode Mode = TVLMGetRecordMode::Next;
  bool First = false;               // the first record (next from before the first)
  bool Last = false;                // the last record (prior from after the last)
  TVLMRecordId RecordId;            // the record to move from
  const uint8_t* Record = nullptr;  // its memory record when the caller has it
};

enum class TVLMFindKeyMode : uint8_t {
  Equal = 1,           // the leftmost entry equal to the key
  Less = 2,            // the entry before the leftmost one at or after the key
  Greater = 3,         // the first entry after every entry equal to the key
  LessOrEqual = 4,     // the entry before the first one after the key
  GreaterOrEqual = 5,  // the leftmost entry at or after the key
};

class TVLMBTreeRecordIndex {
 public:
  // `fields` and `def` must outlive the index; `source` reads the table's records (it may be
  // null for an index without cut string parts that is never built from a table).
  TVLMBTreeRecordIndex(TVLMPageManager& pages, const TVLMFieldDefs& fields, TVLMIndexDef& def,
                       TVLMIndexRecordSource* source);
  TVLMBTreeRecordIndex(const TVLMBTreeRecordIndex&) = delete;
  TVLMBTreeRecordIndex& operator=(const TVLMBTreeRecordIndex&) = delete;

  TVLMIndexDef& Def() { return def_; }
  TVLMRecordKeyRef& KeyRef() { return keyRef_; }
  TVLMBTree& Tree() { return tree_; }

  // Allocates an empty root (stored as the definition's RootPageNo) and inserts the key of
  // every record of the table, in table order.
  void Build(int32_t session);
  // Uses the definition's RootPageNo ("Invalid page number", 20104, when it is -1).
  void Open();
  // Frees every page; RootPageNo becomes -1.
  void Drop(int32_t session);
  // Frees every page but the root, which is left empty.
  void Clear(int32_t session);

  void InsertRecord(int32_t session, const uint8_t* record, const TVLMRecordId& recordId);
  // Removes exactly this record's entry ("Index error: cannot delete entry. Entry not found").
  void DeleteRecord(int32_t session, const uint8_t* record, const TVLMRecordId& recordId);
  // The entry of the record as it was goes; the entry of the record as it is now comes.
  void UpdateRecord(int32_t session, const uint8_t* oldRecord, const uint8_t* newRecord,
                    const TVLMRecordId& recordId);

  // The next or prior record in key order relative to the request's record (or the first or
  // last one); kVLMRecordFound with `found` set, kVLMBeforeFirst or kVLMAfterLast when there is
  // none, kVLMRecordNotFound when the record to move from cannot be read. The cursor's cache is
  // used when it still holds that record and refreshed with the new position.
  // grmCurrent raises "Invalid get record mode for index: grmCurrent".
  int GetRecord(int32_t session, const TVLMIndexGetRequest& request, TVLMIndexPositionCache& cache,
                TVLMRecordId& found);
  // Positions `path` at the entry of this record; false when the index has none.
  bool LocateRecord(int32_t session, const TVLMRecordId& recordId, const uint8_t* record,
                    TVLMKeyPath& path);
  // 1-based number of the record in key order; 0 when the index has no entry for it.
  int64_t RecordNumber(int32_t session, const TVLMRecordId& recordId, const uint8_t* record);
  // The record with that number ("Cannot retreive record from empty index",
  // "Cannot set RecNo greater than RecordCount" 20113).
  TVLMRecordId RecordByNumber(int32_t session, int64_t number, TVLMKeyPath* path = nullptr);
  // Searches the key of `searchRecord`, comparing by `compareLengths` (see TVLMBTreeSearchKey);
  // false when no entry satisfies the mode. `found` receives the record id of the entry.
  bool FindKey(int32_t session, const uint8_t* searchRecord, const int32_t* compareLengths,
               TVLMFindKeyMode mode, TVLMKeyPath& path, TVLMRecordId* found = nullptr);
  TVLMRecordId RecordIdAt(int32_t session, const TVLMKeyPath& path);

  // Orders two memory records as the index orders them (without record ids).
  int CompareRecords(const uint8_t* left, const uint8_t* right,
                     const int32_t* compareLengths = nullptr) {
    return keyRef_.CompareRecords(left, right, compareLengths);
  }
  int64_t Estimate(const TVLMKeyPath& from, const TVLMKeyPath& to) const {
    return tree_.Estimate(from, to);
  }
  // Calls `mark` for every entry from `from` through `to` (to the end without `to`) with its
  // record id and 1-based position in the index, so a record bitmap addressed either way can be
  // filled; stops early when `mark` returns false. An empty or stale `from` is "Index error:
  // invalid params".
  void FillBitmap(int32_t session, const TVLMKeyPath& from, const TVLMKeyPath* to,
                  const std::function<bool(const TVLMRecordId&, int64_t position)>& mark);

  int64_t Count(int32_t session) { return tree_.CountEntries(session); }
  TVLMBTreeStats CheckIntegrity(int32_t session);

 private:
  void Prepare(int32_t session);
  void Changed() { def_.SetIndexVersion(def_.IndexVersion() + 1); }

  TVLMIndexDef& def_;
  TVLMIndexRecordSource* source_;
  TVLMRecordKeyRef keyRef_;
  TVLMBTree tree_;
  std::vector<uint8_t> key_, record_;
};

}  // namespace vlm
