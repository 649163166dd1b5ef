// Records of memory tables: slots in one array, deleted slots marked and never reused.
#include "engine/tables/memory_record_manager.h"

#include <array>
#include <cstring>

#include "engine/file/exception.h"

namespace vlm {

namespace {

// Holds the count of set bits for each byte value, built at compile time, so deleted slots can be
// counted eight at a time.
constexpr std::array<uint8_t, 256> kBitCounts = [] {
  std::array<uint8_t, 256> counts{};
  for (int i = 0; i < 256; ++i) counts[i] = static_cast<uint8_t>(std::popcount(unsigned(i)));
  return counts;
}();

}  // namespace

// Non-positive lengths throw 10026, so later divisions and multiplications by length_ see a
// positive length.
TVLMMemoryRecordManager::TVLMMemoryRecordManager(int32_t recordLength)
    : length_(static_cast<size_t>(recordLength > 0 ? recordLength : 0)) {
  if (recordLength <= 0) throw EVLMException(10026, "Invalid record size = %d", {recordLength});
}

void TVLMMemoryRecordManager::SetDeleted(int64_t slot, bool deleted) {
  // Example: slot 11 is bit 3 (mask 0x08) of byte 1.
  uint8_t& byte = deleted_[static_cast<size_t>(slot >> 3)];
  const uint8_t bit = static_cast<uint8_t>(1u << (slot & 7));
  byte = deleted ? byte | bit : byte & ~bit;
}

int64_t TVLMMemoryRecordManager::LiveSlot(const TVLMRecordId& recordId) const {
  const int64_t slot = recordId.PageNo;
  // A live id has Slot 0, a slot below nextSlot_ and a clear deleted bit.
  if (recordId.Slot != 0 || slot < 0 || slot >= nextSlot_ || Deleted(slot)) return -1;
  return slot;
}

bool TVLMMemoryRecordManager::Insert(const uint8_t* memoryRecord, TVLMRecordId& recordId) {
  const int64_t slot = nextSlot_;
  // Record ids hold the slot as int32, so slots stop short of INT32_MAX.
  if (slot >= INT32_MAX) {
    lastError_ = "Too many records in a memory table";
    return false;
  }
  const int64_t capacity = static_cast<int64_t>(slots_.size() / length_);
  // Both arrays grow by 1000 slots together. Example: a capacity of 1000 becomes 2000 slots and
  // 250 bitmap bytes.
  if (slot >= capacity) {
    slots_.resize(static_cast<size_t>(capacity + kGrowthStep) * length_);
    deleted_.resize(static_cast<size_t>((capacity + kGrowthStep + 7) / 8));
  }
  std::memcpy(Slot(slot), memoryRecord, length_);
  SetDeleted(slot, false);
  // In an empty table lowest_ was reset to 0, so the first new slot must replace it.
  if (count_ == 0) lowest_ = slot;
  highest_ = slot;
  ++nextSlot_;
  ++count_;
  ++changeCounter_;
  recordId = {static_cast<int32_t>(slot), 0};
  return true;
}

bool TVLMMemoryRecordManager::Update(const uint8_t* memoryRecord, const TVLMRecordId& recordId) {
  const int64_t slot = LiveSlot(recordId);
  if (slot < 0 || slot < lowest_ || slot > highest_) {
    lastError_ = "Record not found";
    return false;
  }
  std::memcpy(Slot(slot), memoryRecord, length_);
  ++changeCounter_;
  return true;
}

bool TVLMMemoryRecordManager::Delete(const TVLMRecordId& recordId) {
  const int64_t slot = LiveSlot(recordId);
  if (slot < 0 || slot < lowest_ || slot > highest_) {
    lastError_ = "Record not found";
    return false;
  }
  SetDeleted(slot, true);
  --count_;
  ++changeCounter_;
  // Once cleared this is never set again except by Empty on an unused table, so numbering counts
  // bits from now on.
  neverDeleted_ = false;
  if (count_ == 0) {
    // Slot 0 may be dead after this reset; GetRecord checks count_ first, so these values are not
    // read while empty.
    lowest_ = highest_ = 0;
  } else {
    // Inward past deleted slots; a live slot remains, so both walks stop.
    if (slot == lowest_)
      while (Deleted(lowest_)) ++lowest_;
    if (slot == highest_)
      while (Deleted(highest_)) --highest_;
  }
  return true;
}

void TVLMMemoryRecordManager::Empty() {
  // Slots are not reused after an empty either, so record ids of the old records stay dead.
  std::fill(deleted_.begin(), deleted_.end(), 0xFF);
  count_ = 0;
  lowest_ = highest_ = 0;
  neverDeleted_ = nextSlot_ == 0;
  ++changeCounter_;
}

bool TVLMMemoryRecordManager::ReadRecord(int32_t, const TVLMRecordId& recordId,
                                         uint8_t* memoryRecord) {
  const int64_t slot = LiveSlot(recordId);
  if (slot < 0) return false;
  // With a null buffer this only tests that the record is live.
  if (memoryRecord) std::memcpy(memoryRecord, Slot(slot), length_);
  return true;
}

int TVLMMemoryRecordManager::GetRecord(int32_t, const TVLMRecordRequest& request,
                                       TVLMRecordId& found) {
  // An empty table answers kVLMAfterLast whatever the request.
  if (count_ == 0) return kVLMAfterLast;
  int64_t slot;
  if (request.First) {
    slot = lowest_;
  } else if (request.Last) {
    slot = highest_;
  } else if (request.Mode == TVLMGetRecordMode::Current) {
    slot = LiveSlot(request.RecordId);
    if (slot < 0) return kVLMRecordNotFound;
  } else {
    // Moving on from a record deleted meanwhile is allowed: its slot still orders it.
    const int64_t from = request.RecordId.PageNo;
    if (request.RecordId.Slot != 0 || from < 0 || from >= nextSlot_) return kVLMRecordNotFound;
    if (request.Mode == TVLMGetRecordMode::Next) {
      // When the check passes, highest_ is a live slot above `from`, so the walk stops there at
      // the latest. Starting at lowest_ skips a dead prefix: with lowest_ 5 and from 2, the walk
      // begins at 5.
      if (from >= highest_) return kVLMAfterLast;
      slot = std::max(from + 1, lowest_);
      while (Deleted(slot)) ++slot;
    } else {
      // This mirrors Next: lowest_ bounds the walk down.
      if (from <= lowest_) return kVLMBeforeFirst;
      slot = std::min(from - 1, highest_);
      while (Deleted(slot)) --slot;
    }
  }
  found = {static_cast<int32_t>(slot), 0};
  if (request.MemoryRecord) std::memcpy(request.MemoryRecord, Slot(slot), length_);
  return kVLMRecordFound;
}

int64_t TVLMMemoryRecordManager::RecordNumber(int32_t, const TVLMRecordId& recordId) {
  const int64_t slot = LiveSlot(recordId);
  if (slot < 0) return 0;
  // A dead id numbers as 0.
  if (neverDeleted_) return slot + 1;
  // Live slots up to and including it: the used slots minus the deleted ones.
  int64_t deleted = 0;
  const int64_t fullBytes = (slot + 1) >> 3;
  for (int64_t i = 0; i < fullBytes; ++i) deleted += kBitCounts[deleted_[static_cast<size_t>(i)]];
  const int64_t rest = (slot + 1) & 7;
  if (rest) deleted += kBitCounts[deleted_[static_cast<size_t>(fullBytes)] & ((1u << rest) - 1)];
  return slot + 1 - deleted;
}

TVLMRecordId TVLMMemoryRecordManager::RecordByNumber(int32_t, int64_t number) {
  if (number < 1 || number > count_)
    throw EVLMException(20113, "Cannot set RecNo greater than RecordCount");
  if (neverDeleted_) return {static_cast<int32_t>(number - 1), 0};
  // Whole bytes of eight slots first, then the slots of the byte that holds it.
  int64_t live = 0;
  int64_t byte = 0;
  const int64_t bytes = (nextSlot_ + 7) >> 3;
  for (; byte < bytes; ++byte) {
    const int64_t first = byte << 3;
    const int64_t inByte = std::min<int64_t>(8, nextSlot_ - first);
    // The mask keeps bits past nextSlot_, which Empty sets, out of the count.
    const uint8_t mask = static_cast<uint8_t>((1u << inByte) - 1);
    const int64_t here = inByte - kBitCounts[deleted_[static_cast<size_t>(byte)] & mask];
    if (live + here >= number) break;
    live += here;
  }
  // Continuing the example above, number 9 stops at byte 1 with live 7; slot 8 makes 8, slot 9 is
  // skipped, and slot 10 is returned.
  for (int64_t slot = byte << 3; slot < nextSlot_; ++slot) {
    if (Deleted(slot)) continue;
    if (++live == number) return {static_cast<int32_t>(slot), 0};
  }
  throw EVLMException(20113, "Cannot set RecNo greater than RecordCount");
}

}  // namespace vlm
