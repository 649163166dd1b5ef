// The shared state of one open table: its store, open indexes and cursors.
#include "engine/tables/table_data.h"

#include <cstring>

#include "engine/file/exception.h"
#include "engine/tables/record_layout.h"

namespace vlm {

TVLMTableData::TVLMTableData(TVLMDatabaseData& database, std::unique_ptr<TVLMTableStore> store)
    : database_(database), store_(std::move(store)) {
  OpenIndexes();
}

TVLMTableData::~TVLMTableData() = default;

void TVLMTableData::OpenIndexes() {
  indexes_.clear();
  TVLMIndexDefs& defs = store_->Indexes();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    auto index = std::make_unique<TVLMBTreeRecordIndex>(store_->Pages(), store_->Fields(), defs[i],
                                                        store_.get());
    index->Open();
    indexes_.push_back(std::move(index));
  }
}

TVLMBTreeRecordIndex& TVLMTableData::Index(int32_t indexNo) {
  if (indexNo < 0 || indexNo >= IndexCount())
    throw EVLMException(20043, "Index #%d not found", {indexNo});
  return *indexes_[static_cast<size_t>(indexNo)];
}

void TVLMTableData::InsertKeys(int32_t session, const uint8_t* record,
                               const TVLMRecordId& recordId) {
  for (auto& index : indexes_) index->InsertRecord(session, record, recordId);
}

void TVLMTableData::DeleteKeys(int32_t session, const uint8_t* record,
                               const TVLMRecordId& recordId) {
  for (auto& index : indexes_) index->DeleteRecord(session, record, recordId);
}

// True when every column of the index holds the same bytes (or is NULL) in both records: its
// entry for the record stays as it is, key and place alike.
bool VLMSameKeyColumns(const TVLMRecordKeyRef& key, const uint8_t* oldRecord,
                       const uint8_t* newRecord) {
  for (const TVLMRecordKeyPart& part : key.Parts()) {
    const bool oldNull = VLMIsFieldNull(oldRecord, part.FieldNo);
    if (oldNull != VLMIsFieldNull(newRecord, part.FieldNo)) return false;
    if (oldNull) continue;
    if (std::memcmp(oldRecord + part.MemoryOffset, newRecord + part.MemoryOffset,
                    static_cast<size_t>(part.MemoryDataSize)) != 0)
      return false;
  }
  return true;
}

void TVLMTableData::UpdateKeys(int32_t session, const uint8_t* oldRecord, const uint8_t* newRecord,
                               const TVLMRecordId& recordId) {
  for (auto& index : indexes_) {
    // Taking an unchanged entry out and putting it back costs a tree walk each way and can
    // split and merge pages; the version still rises, as for any change of the record.
    if (VLMSameKeyColumns(index->KeyRef(), oldRecord, newRecord)) {
      index->Def().SetIndexVersion(index->Def().IndexVersion() + 1);
      continue;
    }
    index->UpdateRecord(session, oldRecord, newRecord, recordId);
  }
}

void TVLMTableData::Empty(int32_t session) {
  store_->Empty(session);
  for (auto& index : indexes_) index->Def().SetIndexVersion(index->Def().IndexVersion() + 1);
}

void TVLMTableData::AfterRollback(int32_t session) {
  store_->ReadHeaderData(session);
  for (auto& index : indexes_) index->Def().SetIndexVersion(index->Def().IndexVersion() + 1);
}

}  // namespace vlm
