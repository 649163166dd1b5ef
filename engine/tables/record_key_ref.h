// TVLMRecordKeyRef: the keys of a record index, built from an index definition and the table's
// fields. A key holds one part per index column: a null byte (1 = NULL) and the field's bytes
// from the memory record, or, for a string column longer than the column's MaxIndexedSize, its
// first MaxIndexedSize bytes (cut at a character boundary, zero-filled) and two zero bytes. Leaf
// data is the 6-byte record id.
//
// Order: part by part in index order, NULL before any value, values by the value comparison of
// the column's storage type (collation for text, optionally case-insensitive), a descending
// column negating its part; when two cut parts tie, the full values decide, read from the
// records (the search key's own record, or the table through TVLMIndexRecordSource). Equal keys
// are ordered by record id. Comparisons read the key bytes where they lie, in the cached page.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/tables/btree_key_ref.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"

namespace vlm {

// A stored integer-like key value (dates and times are their day and millisecond counts) widened
// to 64 bits; the width follows the storage type.
inline int64_t VLMReadPlainInteger(const uint8_t* p, TVLMStorageType type) {
  switch (type) {
    case TVLMStorageType::Integer:
    case TVLMStorageType::Date:
    case TVLMStorageType::Time:
      return GetI32(p);
    case TVLMStorageType::LargeInt:
      return GetI64(p);
    case TVLMStorageType::SmallInt:
      return GetI16(p);
    case TVLMStorageType::ShortInt:
      return static_cast<int8_t>(p[0]);
    case TVLMStorageType::Byte:
      return p[0];
    case TVLMStorageType::Word:
      return GetU16(p);
    default:  // Cardinal
      return GetU32(p);
  }
}

// What an index needs from its table: records by record id, and every record in table order.
class TVLMIndexRecordSource {
 public:
  virtual ~TVLMIndexRecordSource() = default;
  // Fills `memoryRecord` (the table's memory record length); false when the record cannot be
  // read.
  virtual bool ReadIndexedRecord(int32_t session, const TVLMRecordId& recordId,
                                 uint8_t* memoryRecord) = 0;
  // Calls `visit` for every record of the table in table order.
  virtual void ForEachRecord(
      int32_t session,
      const std::function<void(const TVLMRecordId&, const uint8_t* memoryRecord)>& visit) = 0;
};

struct TVLMRecordKeyPart {
  int32_t FieldNo = -1;
  TVLMStorageType StorageType = TVLMStorageType::Unknown;
  int32_t MemoryOffset = 0;    // of the field in the memory record
  int32_t MemoryDataSize = 0;  // of the field in the memory record
  int32_t KeyOffset = 0;       // of the part's null byte in the key
  int32_t ValueSize = 0;       // value bytes in the key
  int32_t FullOffset = 0;      // of the part in the key built with every part whole
  bool Truncated = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TVLMRecordKeyRef final : public TVLMBTreeKeyRef {
 public:
  // A BLOB, MEMO or WIDEMEMO column raises 20295; a column naming no field 20043; a key longer
  // than 65535 bytes "Index error: invalid params".
  TVLMRecordKeyRef(const TVLMFieldDefs& fields, const TVLMIndexDef& index);

  const std::vector<TVLMRecordKeyPart>& Parts() const { return parts_; }
  int32_t FullKeyLength() const { return fullKeyLength_; }
  int32_t RecordLength() const { return recordLength_; }

  // Where full values of cut parts come from while comparing, and for which session.
  void SetRecordSource(TVLMIndexRecordSource* source) { source_ = source; }
  void SetSession(int32_t session) { session_ = session; }

  // Writes the key of a memory record (KeyLength() bytes).
  void BuildKey(const uint8_t* record, uint8_t* key) const;

  bool DataBreaksTies() const override { return true; }
  bool HasTruncatedParts() const override { return truncated_; }
  int Compare(const TVLMBTreeSearchKey& search, const uint8_t* entryKey, const uint8_t* entryData,
              bool* undecided) override;
  int CompareData(const uint8_t* a, const uint8_t* b) const override {
    return VLMCompareRecordIds(a, b);
  }

  // Orders two memory records as their index entries are ordered (without record ids);
  // `compareLengths` as in TVLMBTreeSearchKey. -1, 0 or 1.
  int CompareRecords(const uint8_t* left, const uint8_t* right,
                     const int32_t* compareLengths = nullptr);

 private:
  // Orders two values of a part (not NULL); `partial` > 0 compares text over that many
  // characters.
  int CompareValues(const TVLMRecordKeyPart& part, const uint8_t* left, int32_t leftSize,
                    const uint8_t* right, int32_t rightSize, int32_t partial) const;
  template <typename LeftRecord, typename RightRecord>
  int CompareParts(const uint8_t* leftKey, const uint8_t* rightKey, const int32_t* compareLengths,
                   LeftRecord leftRecord, RightRecord rightRecord, bool* undecided);
  // The full record behind the search key, or null when there is none to be had.
  const uint8_t* SearchRecord(const TVLMBTreeSearchKey& search);
  const uint8_t* ReadRecord(const uint8_t* recordId, std::vector<uint8_t>& buffer);

  std::vector<TVLMRecordKeyPart> parts_;
  int32_t fullKeyLength_ = 0;
  int32_t recordLength_ = 0;
  bool truncated_ = false;
  TVLMIndexRecordSource* source_ = nullptr;
  int32_t session_ = -1;
  // Records read for full values: the entry's and, when the search key has none, the search's.
  std::vector<uint8_t> entryRecord_, searchRecord_;
  std::vector<uint8_t> leftKey_, rightKey_;
};

}  // namespace vlm
