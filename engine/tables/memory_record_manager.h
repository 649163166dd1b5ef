// TVLMMemoryRecordManager: the records of a memory table, one memory record per slot of an array
// that grows 1000 slots at a time. A deleted slot keeps a set bit in a bit array and is never
// used again: a new record always takes the slot after the highest one ever used. A record id
// is (slot, 0). Record numbers count the live slots up to a record; while no record was ever
// deleted that is simply slot + 1.
//
// REQUIRES: the caller holds the database lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/record_manager.h"

namespace vlm {

class TVLMMemoryRecordManager final : public TVLMRecordManager {
 public:
  static constexpr int64_t kGrowthStep = 1000;

  // "Invalid record size = 0" for a length of 0.
  explicit TVLMMemoryRecordManager(int32_t recordLength);

  bool Insert(const uint8_t* memoryRecord, TVLMRecordId& recordId);
  // Refused for a slot outside the used range or deleted.
  bool Update(const uint8_t* memoryRecord, const TVLMRecordId& recordId);
  bool Delete(const TVLMRecordId& recordId);
  void Empty();

  int64_t LowestSlot() const { return lowest_; }
  int64_t HighestSlot() const { return highest_; }
  bool NeverDeleted() const { return neverDeleted_; }

  int64_t RecordCount() const override { return count_; }
  int32_t ChangeCounter() const override { return changeCounter_; }
  const std::string& LastError() const override { return lastError_; }
  int GetRecord(int32_t session, const TVLMRecordRequest& request, TVLMRecordId& found) override;
  bool ReadRecord(int32_t session, const TVLMRecordId& recordId, uint8_t* memoryRecord) override;
  TVLMRecordId RecordByNumber(int32_t session, int64_t number) override;
  int64_t RecordNumber(int32_t session, const TVLMRecordId& recordId) override;
  int64_t BitNumber(const TVLMRecordId& recordId) const override { return recordId.PageNo; }
  TVLMRecordId RecordIdOfBit(int64_t bitNumber) const override {
    return {static_cast<int32_t>(bitNumber), 0};
  }
  int64_t BitCount(int32_t) override { return nextSlot_ > 0 ? nextSlot_ : 1; }

 private:
  // The slot of a record id, or -1 when it names no live record.
  int64_t LiveSlot(const TVLMRecordId& recordId) const;
  bool Deleted(int64_t slot) const {
    return (deleted_[static_cast<size_t>(slot >> 3)] >> (slot & 7)) & 1;
  }
  void SetDeleted(int64_t slot, bool deleted);
  uint8_t* Slot(int64_t slot) { return slots_.data() + static_cast<size_t>(slot) * length_; }

  size_t length_;
  std::vector<uint8_t> slots_;
  std::vector<uint8_t> deleted_;  // one bit per slot of the array
  int64_t nextSlot_ = 0;          // slots below it were used; it never goes down
  int64_t lowest_ = 0, highest_ = 0;
  int64_t count_ = 0;
  int32_t changeCounter_ = 0;
  bool neverDeleted_ = true;
  std::string lastError_;
};

}  // namespace vlm
