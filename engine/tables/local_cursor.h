// TVLMLocalCursor: a cursor on a table of this process. It moves over the table in record-id
// order or in the order of its active index, through a key range, a filter, a scan expression
// and a filter callback; posts inserts and updates, deletes records, and counts and numbers
// the records it sees (through a record bitmap when conditions apply).
//
// Outside a transaction and a batch every change is committed before Post or Delete returns; a
// change that fails rolls the session back first, so nothing is left half done.
//
// REQUIRES: one thread per cursor; every operation takes the database lock itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/tables/cursor.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/index_position_cache.h"
#include "engine/tables/local_blob_stream.h"
#include "engine/tables/record_bitmap.h"
#include "engine/tables/record_value_reader.h"
#include "engine/tables/scan_condition.h"
#include "engine/tables/scan_plan.h"

namespace vlm {

class TVLMTableData;
class TVLMBTreeRecordIndex;

class TVLMLocalCursor final : public TVLMCursor {
 public:
  explicit TVLMLocalCursor(TVLMCursorSession session);
  ~TVLMLocalCursor() override;

  // Tables by the cursor's name.
  void CreateTable(const TVLMFieldDefs& fields, const TVLMIndexDefs& indexes,
                   const TVLMConstraintDefs& constraints);
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& newName);

  void OpenTable(bool exclusive = false);
  void CloseTable();

  // The active index by name ("" = table order).
  void SetIndexName(const std::string& name);

  // A fresh record in the buffer (every field NULL), with the fields' defaults when asked.
  void InitRecord(bool applyDefaults = true);
  int GetRecord(TVLMGetRecordMode mode);
  void First();
  void Last();
  int64_t RecordCount();
  int64_t GetRecNo();
  void SetRecNo(int64_t number);
  // Makes `id` the current record; false (position kept) when it is gone or fails the
  // conditions. Bookmarks of the dataset layer come back through here.
  bool GotoRecordId(const TVLMRecordId& id);
  // Whether `id` is a record the cursor shows; the position does not change.
  bool RecordVisible(const TVLMRecordId& id);

  // Takes the copy of the record that Post compares against.
  void Edit();
  void Cancel();
  // Status in Status(); 0 when done.
  int32_t Post(bool inserting);
  int32_t Delete();
  bool CheckConstraints(bool raiseErrors);

  // Conditions; each invalidates the record bitmap.
  void SetFilter(std::unique_ptr<TVLMRecordPredicate> filter);
  void ClearFilter();
  void SetScanExpression(std::unique_ptr<TVLMRecordPredicate> expression);
  void SetFilterCallback(TVLMFilterCallback callback);
  // The key range on the active index, from the key buffer's values: start and end.
  void SetRangeStart(int32_t fieldCount, bool exclusive);
  void SetRangeEnd(int32_t fieldCount, bool exclusive);
  void ClearRange();

  // Key search on the active index with the key buffer, comparing `fieldCount` key fields (0 =
  // all). False (position kept) when no record passes.
  bool FindKey(TVLMFindKeyMode mode, int32_t fieldCount = 0);
  // First record in cursor order that satisfies `condition` and the cursor's conditions.
  bool Locate(TVLMRecordPredicate& condition);

  // A filter or a Locate condition from text, parsed over the table's fields (the previous
  // filter stays when the text does not parse).
  void SetFilterText(std::string_view text, const TVLMConditionOptions& options = {});
  // Locate with a condition text, or, with `value`, with a value expression equal to it.
  bool LocateByExpression(std::string_view text, const TVLMConditionOptions& options = {},
                          const TVLMVariant* value = nullptr);

  // Structure of the table, for every cursor on it. Outside a transaction and a batch each
  // change is committed; a failure rolls it back. Field lists are names separated by ";".
  void AddIndex(const TVLMIndexDef& index);
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  // An index whose columns are exactly `fields`, in order, with exactly these descending and
  // case-insensitive columns.
  bool IndexExists(std::string_view fields, std::string_view descending = {},
                   std::string_view caseInsensitive = {});
  // The name of such an index, or of a new temporary one that belongs to this cursor and goes
  // when the cursor closes the table. `maxIndexedSizes` (per field, 0 = default) bound text keys.
  std::string FindOrCreateIndex(std::string_view fields, std::string_view descending = {},
                                std::string_view caseInsensitive = {},
                                const std::vector<int32_t>& maxIndexedSizes = {});
  // Index columns and constraints naming the field are renamed with it.
  void RenameField(const std::string& oldName, const std::string& newName);
  // Copies a field of the current record into `target`'s current record: raw bytes between equal
  // slots, large values through streams, anything else through a value conversion.
  void CopyField(int32_t fieldNo, TVLMLocalCursor& target, int32_t targetFieldNo);
  // Makes active the index whose leading columns are `keyFields` (the active index when it
  // qualifies, else the shortest such) and navigates by its first `keyFieldCount` columns: moves
  // pass over records whose values there equal the current record's, so each group of equal
  // values shows once, as its first record in index order; counts and record numbers count
  // groups, and key searches compare these columns. A count of 0 (or no fields) switches this
  // off.
  void SetKeyNavigation(std::string_view keyFields, int32_t keyFieldCount);
  int32_t KeyFieldCount() const { return keyFieldCount_; }

  int64_t GetLastAutoincValue(int32_t fieldNo);

  // A stream over a large-value field of the current record (owned by the cursor until
  // CloseBlob). A second write or read-write stream on one field raises 10115.
  TVLMLocalBLOBStream& OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo);
  // Closes the field's streams; written content becomes the field's value in the record buffer.
  void CloseBlob(int32_t fieldNo);
  void CloseBlobStreams(bool writableOnly);

  void BeginBatch();
  void EndBatch();
  void CancelBatch();
  bool InBatch() const { return batch_; }

  // After a rollback of the session: cached positions and bitmaps are no longer trusted.
  void ForgetCachedState();

  // Reads the large values (MEMO, BLOB, ...) of this table's records for expressions, whichever
  // table the cursor has open when they are evaluated. Lives as long as the cursor.
  TVLMRecordValueReader& LargeValueReader();

 private:
  TVLMTableData& Table();
  TVLMBTreeRecordIndex* ActiveIndex();
  int32_t Session() const { return session_.SessionId; }
  bool AutoCommit() const;
  bool HasConditions() const;
  bool Passes(const uint8_t* record);
  bool InRange(const uint8_t* record);
  // One step in cursor order without conditions, from the current position (or from BOF/EOF).
  int RawStep(bool forward, const TVLMRecordId& from, bool fromEdge, TVLMRecordId& found);
  // RawStep that also reads the record found into scratch_ (20170 when it cannot be read).
  int ReadStep(bool forward, const TVLMRecordId& from, bool fromEdge, TVLMRecordId& found);
  // Reads `id` into `record`; false when it is gone.
  bool Read(const TVLMRecordId& id, uint8_t* record);
  void SetCurrent(const TVLMRecordId& id);
  // The address of a record in the bitmap.
  int64_t BitOf(const TVLMRecordId& id, const uint8_t* record);
  void BuildBitmap();
  void EnsureBitmap();
  // Conditions or the active index changed: bitmap and plan no longer hold.
  void ConditionsChanged();
  std::vector<TVLMIndexCondition> IndexConditions(const TVLMRecordPredicate* extra) const;
  // True when an index plan narrows the cursor's conditions; passing_ then holds the records
  // that pass, in cursor order (rebuilt after any change of the table).
  bool Planned();
  void BuildPassing(TVLMScanPlanner& planner, const TVLMScanPlan& plan);
  // Position of a record in passing_; -1 when it is not there.
  int64_t PassingIndexOf(const TVLMRecordId& id);
  // The first record of the plan's candidates, in cursor order, that `accept` takes.
  bool FirstCandidate(TVLMScanPlanner& planner, const TVLMScanPlan& plan,
                      const std::function<bool(const uint8_t*)>& accept, TVLMRecordId& found);
  // Reads `id` into scratch_; a record an index names must be there (20170).
  void ReadCandidate(const TVLMRecordId& id);
  // The table's indexes changed: the active index is found again by name (table order when it
  // went), plans and positions are dropped.
  void IndexesChanged();
  void DropOwnIndexes();
  // Key navigation (key_navigation.cc): the groups' first records in cursor order, rebuilt
  // after any change of the table or of the conditions.
  bool KeyNavigating();
  void EnsureGroups();
  void BuildGroups();
  // Position of a record among the groups' first records; -1 when it is not one.
  int64_t GroupIndexOf(const TVLMRecordId& id) const;
  int GroupGetRecord(TVLMGetRecordMode mode);
  int64_t GroupRecNo();
  void GroupSetRecNo(int64_t number);
  bool GroupVisible(const TVLMRecordId& id);
  void Finish(int32_t status, const std::string& text = {});
  void Fail(int32_t status, const std::string& text = {});
  // Moves a record read into scratch_ into the buffer, dropping the buffer's large values.
  void TakeScratch();
  void FreeBufferBlobs();

  TVLMTableData* table_ = nullptr;
  std::vector<uint8_t> editCopy_;
  std::vector<uint8_t> scratch_;
  std::unique_ptr<TVLMRecordPredicate> filter_;
  std::unique_ptr<TVLMRecordPredicate> scan_;
  TVLMFilterCallback callback_;
  TVLMRangeEnd rangeStart_, rangeEnd_;
  TVLMRecordBitmap bitmap_;
  bool planChecked_ = false;
  int32_t planCounter_ = 0;
  bool planned_ = false;
  std::vector<TVLMRecordId> passing_;
  size_t passingHint_ = 0;
  int32_t keyFieldCount_ = 0;
  bool groupsBuilt_ = false;
  int32_t groupsCounter_ = 0;
  std::vector<TVLMRecordId> groups_;
  std::unordered_map<int64_t, int64_t> groupIndex_;
  // Temporary indexes this cursor created.
  std::vector<std::string> ownIndexes_;
  TVLMIndexPositionCache cache_;
  // Where the last walk in table order stands in the table's page list.
  TVLMRecordWalk walk_;
  bool batch_ = false;
  std::vector<std::unique_ptr<TVLMLocalBLOBStream>> blobs_;
  // Read streams closed and kept to be opened again, their bytes wiped.
  std::vector<std::unique_ptr<TVLMLocalBLOBStream>> spareReads_;
  class TLargeValues;
  std::unique_ptr<TVLMRecordValueReader> largeValues_;
};

}  // namespace vlm
