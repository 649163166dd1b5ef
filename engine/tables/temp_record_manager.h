// TVLMTemporaryRecordManager: the records of a temporary table, appended in order and numbered
// from 0. They are memory records of one fixed length L. The first M of them (M = a tenth of
// the memory figure / L, or all of them when the table is kept in memory) sit in an array that
// grows G records at a time; the rest go to a temporary file at (n - M) x L, gathered in a
// write block of B records first. A record id is the low six bytes of the record's number (page
// field = low 32 bits, slot field = the next 16).
//
// Records are never updated or deleted: both are refused.
//
// REQUIRES: the caller holds the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tables/record_manager.h"
#include "engine/tables/temp_file.h"

namespace vlm {

class TVLMTemporaryRecordManager final : public TVLMRecordManager {
 public:
  // "Invalid record size = 0" for L = 0.
  TVLMTemporaryRecordManager(int32_t recordLength, int64_t memoryLimit, int64_t growthStep,
                             int32_t writeBlock, bool keepInMemory);

  static TVLMRecordId IdOf(int64_t number) {
    return {static_cast<int32_t>(static_cast<uint32_t>(number)),
            static_cast<uint16_t>(static_cast<uint64_t>(number) >> 32)};
  }
  static int64_t NumberOf(const TVLMRecordId& id) {
    return static_cast<int64_t>(static_cast<uint32_t>(id.PageNo)) |
           (static_cast<int64_t>(id.Slot) << 32);
  }

  // Appends a copy of the memory record; its id is its number.
  void Append(const uint8_t* memoryRecord, TVLMRecordId& recordId);
  // Update and delete are refused.
  bool Update() {
    lastError_ = "Records of a temporary table cannot be changed";
    return false;
  }
  bool Delete() {
    lastError_ = "Records of a temporary table cannot be deleted";
    return false;
  }
  void Empty();

  int64_t MemoryLimit() const { return memoryLimit_; }
  int64_t InMemoryCount() const { return memoryCount_; }
  bool Spilled() const { return file_ != nullptr; }

  int64_t RecordCount() const override { return count_; }
  int32_t ChangeCounter() const override { return changeCounter_; }
  const std::string& LastError() const override { return lastError_; }
  int GetRecord(int32_t session, const TVLMRecordRequest& request, TVLMRecordId& found) override;
  bool ReadRecord(int32_t session, const TVLMRecordId& recordId, uint8_t* memoryRecord) override;
  TVLMRecordId RecordByNumber(int32_t session, int64_t number) override;
  int64_t RecordNumber(int32_t session, const TVLMRecordId& recordId) override;
  int64_t BitNumber(const TVLMRecordId& recordId) const override { return NumberOf(recordId); }
  TVLMRecordId RecordIdOfBit(int64_t bitNumber) const override { return IdOf(bitNumber); }
  int64_t BitCount(int32_t) override { return count_ > 0 ? count_ : 1; }

 private:
  void FlushBlock();
  // Reads record n (which must exist) into `memoryRecord`.
  void Read(int64_t n, uint8_t* memoryRecord);

  size_t length_;
  int64_t memoryLimit_;
  int64_t growthStep_;
  int64_t blockRecords_;
  bool keepInMemory_;
  int64_t count_ = 0;
  int32_t changeCounter_ = 0;
  std::vector<uint8_t> memory_;  // capacity in records = memory_.size() / L
  int64_t memoryCount_ = 0;
  std::vector<uint8_t> block_;
  int64_t blockCount_ = 0;
  int64_t blockFirst_ = 0;  // number of the block's first record
  std::unique_ptr<TVLMTempFile> file_;
  std::string lastError_;
};

}  // namespace vlm
