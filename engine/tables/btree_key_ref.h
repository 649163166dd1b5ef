// TVLMBTreeKeyRef: what a B-tree needs to know about its keys: their length K, the length D of
// the data a leaf entry carries after its key, and the order of a search key against an entry.
// Comparisons work on the bytes of the cached pages; a key is never copied to be compared.
//
// TVLMPageKeyRef orders page indexes: a signed 32-bit page number as the key and a 16-bit value
// as the data.
//
// Record indexes keep the 6-byte record id (engine/system/record_id.h) as leaf data. Entries with
// equal keys are ordered by it, so every entry of a record index is unique.
#pragma once

#include <cstdint>

#include "engine/file/byte_order.h"
#include "engine/system/record_id.h"

namespace vlm {

// Orders stored record ids: page number, then slot.
inline int VLMCompareRecordIds(const uint8_t* a, const uint8_t* b) {
  int32_t pa = GetI32(a), pb = GetI32(b);
  if (pa != pb) return pa < pb ? -1 : 1;
  uint16_t sa = GetU16(a + 4), sb = GetU16(b + 4);
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

// A key to search for, with what is known beside its bytes.
struct TVLMBTreeSearchKey {
  const uint8_t* Key = nullptr;   // K bytes in the tree's key layout
  const uint8_t* Data = nullptr;  // leaf data that breaks ties (a record id), or none
  // The full record the key was built from (record indexes), for parts kept truncated in keys.
  const uint8_t* Record = nullptr;
  // Per key column: -1 compares the whole part, 0 stops the comparison there, n > 0 compares
  // text over its first n characters. None compares every part whole.
  const int32_t* CompareLengths = nullptr;
};

class TVLMBTreeKeyRef {
 public:
  TVLMBTreeKeyRef(uint16_t keyLength, uint16_t dataLength)
      : keyLength_(keyLength), dataLength_(dataLength) {}
  virtual ~TVLMBTreeKeyRef() = default;

  uint16_t KeyLength() const { return keyLength_; }
  uint16_t DataLength() const { return dataLength_; }
  // True when equal keys are ordered by their leaf data (record indexes).
  virtual bool DataBreaksTies() const { return false; }
  // True when some parts of a key are cut short, so equal key bytes may hide different values.
  virtual bool HasTruncatedParts() const { return false; }

  // Orders the search key against an entry's key: negative when the search key sorts first.
  // `entryData` is the leaf data of the entry, or null on inner nodes. When key bytes tie on a
  // truncated part and the full values cannot be had (no entry data), the result is 0 and
  // `*undecided` is set.
  virtual int Compare(const TVLMBTreeSearchKey& search, const uint8_t* entryKey,
                      const uint8_t* entryData, bool* undecided) = 0;
  // Orders two leaf data for equal keys.
  virtual int CompareData(const uint8_t* a, const uint8_t* b) const {
    (void)a;
    (void)b;
    return 0;
  }

 protected:
  void SetLengths(uint16_t keyLength, uint16_t dataLength) {
    keyLength_ = keyLength;
    dataLength_ = dataLength;
  }

 private:
  uint16_t keyLength_;
  uint16_t dataLength_;
};

class TVLMPageKeyRef final : public TVLMBTreeKeyRef {
 public:
  TVLMPageKeyRef() : TVLMBTreeKeyRef(4, 2) {}
  int Compare(const TVLMBTreeSearchKey& search, const uint8_t* entryKey, const uint8_t*,
              bool*) override {
    int32_t a = GetI32(search.Key), b = GetI32(entryKey);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
};

}  // namespace vlm
