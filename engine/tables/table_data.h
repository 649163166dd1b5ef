// TVLMTableData: what every cursor on one table shares: the table's store (records, header
// data, definitions), its open record indexes, and the cursors that have it open.
//
// REQUIRES: the database lock held for every call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tables/btree_record_index.h"
#include "engine/tables/table_lock.h"
#include "engine/tables/table_store.h"

namespace vlm {

// True when every column of the key holds the same bytes (or is NULL) in both records, so the
// record's entry in that index neither moves nor changes.
bool VLMSameKeyColumns(const TVLMRecordKeyRef& key, const uint8_t* oldRecord,
                       const uint8_t* newRecord);

class TVLMDatabaseData;
class TVLMLocalCursor;

class TVLMTableData {
 public:
  TVLMTableData(TVLMDatabaseData& database, std::unique_ptr<TVLMTableStore> store);
  ~TVLMTableData();
  TVLMTableData(const TVLMTableData&) = delete;
  TVLMTableData& operator=(const TVLMTableData&) = delete;

  TVLMDatabaseData& Database() { return database_; }
  TVLMTableStore& Store() { return *store_; }
  const std::string& TableName() const { return store_->TableName(); }
  int32_t TableId() const { return store_->TableId(); }
  TVLMFieldDefs& Fields() { return store_->Fields(); }
  TVLMIndexDefs& Indexes() { return store_->Indexes(); }
  TVLMConstraintDefs& Constraints() { return store_->Constraints(); }
  TVLMRecordManager& Records() { return store_->Records(); }
  int32_t ChangeCounter() { return store_->Records().ChangeCounter(); }

  // The open index of the definition at `indexNo`.
  TVLMBTreeRecordIndex& Index(int32_t indexNo);
  int32_t IndexCount() const { return static_cast<int32_t>(indexes_.size()); }

  // Index maintenance for one record change.
  void InsertKeys(int32_t session, const uint8_t* record, const TVLMRecordId& recordId);
  void DeleteKeys(int32_t session, const uint8_t* record, const TVLMRecordId& recordId);
  void UpdateKeys(int32_t session, const uint8_t* oldRecord, const uint8_t* newRecord,
                  const TVLMRecordId& recordId);

  // Removes every record in the session (not committed); indexes emptied.
  void Empty(int32_t session);
  // After a rollback: header data reread, index versions raised so no cached path is trusted.
  void AfterRollback(int32_t session);

  // After indexes were added to or dropped from the definitions: every index opened anew.
  void ReopenIndexes() { OpenIndexes(); }

  std::vector<TVLMLocalCursor*>& Cursors() { return cursors_; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }

  // Multi-user mode: the locks the table's cursors hold between calls, and the file's change
  // counter at which the header data was last read (none: read it before the next change).
  TVLMCursorLocks& CursorLocks() { return cursorLocks_; }
  std::optional<int32_t>& HeaderDataCounter() { return headerDataCounter_; }

 private:
  void OpenIndexes();

  TVLMDatabaseData& database_;
  std::unique_ptr<TVLMTableStore> store_;
  std::vector<std::unique_ptr<TVLMBTreeRecordIndex>> indexes_;
  std::vector<TVLMLocalCursor*> cursors_;
  bool exclusive_ = false;
  TVLMCursorLocks cursorLocks_;
  std::optional<int32_t> headerDataCounter_;
};

}  // namespace vlm
