// TVLMBTreePage: a view of one index page (page type 12) held from a page manager.
//
// Data area of an index page (little-endian):
//   0 root flag   1 leaf flag   2 previous page on the level   6 next page on the level
//   10 fresh-root flag   11 record-id flag (never set here)   12 key length K (16-bit)
//   14 entry count N (16-bit)   16 extra length E (16-bit)   18 + E: N entries of S bytes
// An entry is the key followed by the leaf data (D bytes, supplied by the key reference) on a
// leaf, or by a 4-byte child page number on an inner node. Entry 0 of an inner node points to
// the leftmost child and its key is never compared.
//
// Index pages come from the file, so every field is checked before it is used: Validate()
// refuses a page whose layout cannot hold what it announces, and every accessor stays inside
// the page buffer after that.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/pages/page.h"

namespace vlm {

inline constexpr uint32_t kVLMBTreeHeaderSize = 18;
inline constexpr uint32_t kVLMBTreeChildSize = 4;
inline constexpr uint16_t kVLMIndexPageType = static_cast<uint16_t>(TVLMPageType::TableIndex);

// Raised for a page whose layout is damaged: "Index integrity violated. PageNo=%d EntryNo=%d".
[[noreturn]] void VLMRaiseIndexPageDamaged(int32_t pageNo, int32_t entryNo);

class TVLMBTreePage {
 public:
  // `page` stays held by the caller; `leafDataLength` is D of the tree's key reference.
  TVLMBTreePage(TVLMPage* page, uint16_t leafDataLength)
      : page_(page), data_(page->Data()), leafDataLength_(leafDataLength) {}

  // Lays out an empty page: no entries, no neighbours, E = 0.
  void Format(bool root, bool leaf, uint16_t keyLength, bool freshRoot);
  // Checks what the page announces against the tree and the page size: key length, no
  // record-id flag, N entries that fit. Raises 20194 otherwise.
  void Validate(uint16_t keyLength) const;

  TVLMPage* Page() const { return page_; }
  int32_t PageNo() const { return page_->PageNo(); }
  void MarkDirty() { page_->SetDirty(true); }

  bool IsRoot() const { return data_[0] != 0; }
  void SetRoot(bool root) { data_[0] = root ? 1 : 0; }
  bool IsLeaf() const { return data_[1] != 0; }
  void SetLeaf(bool leaf) { data_[1] = leaf ? 1 : 0; }
  int32_t PrevPageNo() const { return GetI32(data_ + 2); }
  void SetPrevPageNo(int32_t pageNo) { PutI32(data_ + 2, pageNo); }
  int32_t NextPageNo() const { return GetI32(data_ + 6); }
  void SetNextPageNo(int32_t pageNo) { PutI32(data_ + 6, pageNo); }
  bool FreshRoot() const { return data_[10] != 0; }
  bool RecordIdFlag() const { return data_[11] != 0; }
  uint16_t KeyLength() const { return GetU16(data_ + 12); }
  int Count() const { return GetU16(data_ + 14); }
  void SetCount(int count) { PutU16(data_ + 14, static_cast<uint16_t>(count)); }
  uint16_t ExtraLength() const { return GetU16(data_ + 16); }

  // Usable bytes of the page (C).
  uint32_t Capacity() const { return page_->DataSize(); }
  uint32_t DataLength() const { return IsLeaf() ? leafDataLength_ : kVLMBTreeChildSize; }
  uint32_t EntrySize() const { return KeyLength() + DataLength(); }
  uint32_t EntriesOffset() const { return kVLMBTreeHeaderSize + ExtraLength(); }
  // The most entries the page holds without being full.
  int MaxEntries() const { return static_cast<int>((Capacity() - EntriesOffset()) / EntrySize()); }
  bool Underfull() const {
    return uint64_t(Count()) * EntrySize() < (Capacity() - EntriesOffset()) / 2;
  }
  // True when `count` entries of this page's size fit in a page like this one (strictly).
  bool Holds(int count) const {
    return EntriesOffset() + uint64_t(count) * EntrySize() < Capacity();
  }

  uint8_t* Entry(int i) { return data_ + EntriesOffset() + uint32_t(i) * EntrySize(); }
  const uint8_t* Entry(int i) const { return data_ + EntriesOffset() + uint32_t(i) * EntrySize(); }
  const uint8_t* Key(int i) const { return Entry(i); }
  uint8_t* EntryData(int i) { return Entry(i) + KeyLength(); }
  const uint8_t* EntryData(int i) const { return Entry(i) + KeyLength(); }
  int32_t Child(int i) const { return GetI32(EntryData(i)); }
  void SetChild(int i, int32_t pageNo) { PutI32(EntryData(i), pageNo); }
  void SetKey(int i, const uint8_t* key) { std::memcpy(Entry(i), key, KeyLength()); }
  void ZeroKey(int i) { std::memset(Entry(i), 0, KeyLength()); }

  // Inserts `count` entries (count × S bytes at `entries`) before entry `at`; the caller makes
  // sure they fit.
  void InsertEntries(int at, const uint8_t* entries, int count);
  // Removes `count` entries from entry `at` on.
  void RemoveEntries(int at, int count);

 private:
  TVLMPage* page_;
  uint8_t* data_;
  uint16_t leafDataLength_;
};

}  // namespace vlm
