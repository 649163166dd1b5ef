// TVLMBTreePage: layout, validation and entry shifting of one index page.
#include "engine/tables/btree_page.h"

#include <algorithm>

#include "engine/file/exception.h"

namespace vlm {

void VLMRaiseIndexPageDamaged(int32_t pageNo, int32_t entryNo) {
  throw EVLMException(20194, "Index integrity violated. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

void TVLMBTreePage::Format(bool root, bool leaf, uint16_t keyLength, bool freshRoot) {
  std::memset(data_, 0, kVLMBTreeHeaderSize);
  SetRoot(root);
  SetLeaf(leaf);
  SetPrevPageNo(-1);
  SetNextPageNo(-1);
  data_[10] = freshRoot ? 1 : 0;
  PutU16(data_ + 12, keyLength);
}

void TVLMBTreePage::Validate(uint16_t keyLength) const {
  const uint64_t capacity = Capacity();
  const uint64_t entrySize = uint64_t{KeyLength()} + DataLength();
  const uint64_t entries = kVLMBTreeHeaderSize + uint64_t{ExtraLength()};
  // Every page must take two entries of either kind (a root turns from leaf into node), and no
  // entry may end past the page.
  const uint64_t widest =
      uint64_t{keyLength} + std::max<uint32_t>(leafDataLength_, kVLMBTreeChildSize);
  if (KeyLength() != keyLength || RecordIdFlag() || entries + 2 * widest > capacity ||
      entries + uint64_t(Count()) * entrySize > capacity)
    VLMRaiseIndexPageDamaged(PageNo(), Count());
}

void TVLMBTreePage::InsertEntries(int at, const uint8_t* entries, int count) {
  const uint32_t size = EntrySize();
  uint8_t* place = Entry(at);
  std::memmove(place + uint32_t(count) * size, place, uint32_t(Count() - at) * size);
  std::memcpy(place, entries, uint32_t(count) * size);
  SetCount(Count() + count);
}

void TVLMBTreePage::RemoveEntries(int at, int count) {
  const uint32_t size = EntrySize();
  uint8_t* place = Entry(at);
  std::memmove(place, place + uint32_t(count) * size, uint32_t(Count() - at - count) * size);
  SetCount(Count() - count);
}

}  // namespace vlm
