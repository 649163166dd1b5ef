// Records of temporary tables: an in-memory array, then an encrypted temporary file.
#include "engine/tables/temp_record_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/file/exception.h"

namespace vlm {

// Negative arguments are clamped: the memory limit to 0, the growth step and the write block to at
// least 1 record. The record length is clamped to 0 only so that the body can still report the
// caller's own value.
TVLMTemporaryRecordManager::TVLMTemporaryRecordManager(int32_t recordLength, int64_t memoryLimit,
                                                       int64_t growthStep, int32_t writeBlock,
                                                       bool keepInMemory)
    : length_(static_cast<size_t>(std::max(recordLength, 0))),
      memoryLimit_(std::max<int64_t>(memoryLimit, 0)),
      growthStep_(std::max<int64_t>(growthStep, 1)),
      blockRecords_(std::max(writeBlock, 1)),
      keepInMemory_(keepInMemory) {
  if (recordLength <= 0) throw EVLMException(10133, "Invalid record size = %d", {recordLength});
}

// Records stay in memory until the first one goes to the file path. After that, every later record
// follows it, because `file_` or a pending block then blocks `toMemory`. So memory holds exactly
// records 0..memoryCount_-1, and record n >= memoryCount_ sits at (n - memoryCount_) x L in the
// file.
void TVLMTemporaryRecordManager::Append(const uint8_t* memoryRecord, TVLMRecordId& recordId) {
  // Record ids carry 48 bits of the number.
  if (count_ >= (int64_t{1} << 48) - 1)
    throw EVLMException(10134, "Too many records in a temporary table");
  const int64_t capacity = static_cast<int64_t>(memory_.size() / length_);
  // With G = 1000 and a limit of 2500, the capacity grows 0 -> 1000 -> 2000 -> 2500. The 2501st
  // record then finds a full array whose capacity is not below the limit and goes to the file.
  // With a limit of 0 and no keepInMemory, the very first record goes to the file.
  const bool toMemory = file_ == nullptr && blockCount_ == 0 &&
                        (memoryCount_ < capacity || keepInMemory_ || capacity < memoryLimit_);
  if (toMemory) {
    if (memoryCount_ == capacity) {
      int64_t grown = capacity + growthStep_;
      // The capacity here is below the limit unless keepInMemory is set, so the clamped size still
      // grows by at least one record.
      if (!keepInMemory_) grown = std::min(grown, memoryLimit_);
      memory_.resize(static_cast<size_t>(grown) * length_);
    }
    std::memcpy(memory_.data() + static_cast<size_t>(memoryCount_) * length_, memoryRecord,
                length_);
    ++memoryCount_;
  } else {
    // The file is created on the first record that goes to the file path; its constructor throws
    // 10104 if it cannot be made.
    if (!file_) file_ = std::make_unique<TVLMTempFile>();
    if (blockCount_ == blockRecords_) FlushBlock();
    if (blockCount_ == 0) {
      block_.resize(static_cast<size_t>(blockRecords_) * length_);
      // The number of the block's first record fixes where the block lands in the file when it is
      // flushed.
      blockFirst_ = count_;
    }
    std::memcpy(block_.data() + static_cast<size_t>(blockCount_) * length_, memoryRecord, length_);
    ++blockCount_;
  }
  // The id is taken before the count goes up, so ids run from 0.
  recordId = IdOf(count_);
  ++count_;
  ++changeCounter_;
}

void TVLMTemporaryRecordManager::FlushBlock() {
  if (blockCount_ == 0) return;
  // Blocks are flushed in record order, so this offset is the current end of the file. With M =
  // 3000 and L = 16, the block starting at record 3010 goes to offset 160.
  const int64_t offset = (blockFirst_ - memoryCount_) * static_cast<int64_t>(length_);
  if (offset < 0 || offset > file_->Size())
    throw EVLMException(10135, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {offset, file_->Size(), file_->Size()});
  file_->WriteAt(offset, block_.data(), blockCount_ * static_cast<int64_t>(length_));
  blockCount_ = 0;
}

void TVLMTemporaryRecordManager::Read(int64_t n, uint8_t* memoryRecord) {
  if (n < memoryCount_) {
    std::memcpy(memoryRecord, memory_.data() + static_cast<size_t>(n) * length_, length_);
    return;
  }
  // Records still in the write block are not in the file yet. A partial block is written out here,
  // and the next Append starts a fresh block at the new file end.
  if (blockCount_ > 0) FlushBlock();
  const int64_t offset = (n - memoryCount_) * static_cast<int64_t>(length_);
  const int64_t size = file_ ? file_->Size() : 0;
  const int64_t got =
      file_ ? file_->ReadAt(offset, memoryRecord, static_cast<int64_t>(length_)) : 0;
  // A missing file or a short read at the end of the file both give fewer than L bytes and raise
  // 10136.
  if (got != static_cast<int64_t>(length_))
    throw EVLMException(10136,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {offset, size, static_cast<int64_t>(length_), got});
}

// The session is not used. A null record buffer turns this into a pure existence check for ids
// 0..count_-1.
bool TVLMTemporaryRecordManager::ReadRecord(int32_t, const TVLMRecordId& recordId,
                                            uint8_t* memoryRecord) {
  const int64_t n = NumberOf(recordId);
  if (n < 0 || n >= count_) return false;
  if (memoryRecord) Read(n, memoryRecord);
  return true;
}

// First and Last take precedence over RecordId. A mode other than Next or Prior returns the given
// record itself. For example, with 5 records, Next from record 4 gives kVLMAfterLast.
int TVLMTemporaryRecordManager::GetRecord(int32_t session, const TVLMRecordRequest& request,
                                          TVLMRecordId& found) {
  if (count_ == 0) return kVLMAfterLast;
  int64_t n;
  if (request.First) {
    n = 0;
  } else if (request.Last) {
    n = count_ - 1;
  } else {
    n = NumberOf(request.RecordId);
    if (n < 0 || n >= count_) return kVLMRecordNotFound;
    if (request.Mode == TVLMGetRecordMode::Next) {
      if (++n >= count_) return kVLMAfterLast;
    } else if (request.Mode == TVLMGetRecordMode::Prior) {
      if (--n < 0) return kVLMBeforeFirst;
    }
  }
  found = IdOf(n);
  if (request.MemoryRecord) ReadRecord(session, found, request.MemoryRecord);
  return kVLMRecordFound;
}

// Numbers are 1-based: number 1 is record 0.
TVLMRecordId TVLMTemporaryRecordManager::RecordByNumber(int32_t, int64_t number) {
  if (number < 1 || number > count_)
    throw EVLMException(20113, "Cannot set RecNo greater than RecordCount");
  return IdOf(number - 1);
}

int64_t TVLMTemporaryRecordManager::RecordNumber(int32_t, const TVLMRecordId& recordId) {
  const int64_t n = NumberOf(recordId);
  // An id outside the table maps to 0.
  return n >= 0 && n < count_ ? n + 1 : 0;
}

// Resetting the file, the block and the counts sends the next Append back to memory. The limits
// given to the constructor are kept.
void TVLMTemporaryRecordManager::Empty() {
  memory_.clear();
  memory_.shrink_to_fit();
  memoryCount_ = 0;
  block_.clear();
  blockCount_ = 0;
  file_.reset();
  count_ = 0;
  ++changeCounter_;
}

}  // namespace vlm
