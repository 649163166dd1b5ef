// TVLMBTreePageIndex and its record-page and BLOB-page variants: page numbers with a 16-bit
// value each, kept in a B-tree.
#include "engine/tables/btree_page_index.h"

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"

namespace vlm {

// The key reference is passed to the tree by reference, so the tree's comparisons use this
// object's TVLMPageKeyRef: a 4-byte page number as the key and a 2-byte value as the leaf data.
TVLMBTreePageIndex::TVLMBTreePageIndex(TVLMPageManager& pages) : tree_(pages, keyRef_) {}

int32_t TVLMBTreePageIndex::Create(int32_t session) {
  return tree_.Create(session);
}

void TVLMBTreePageIndex::Open(int32_t rootPageNo) {
  // Only a negative number is refused here; the root page itself is not read or checked at this
  // point.
  if (rootPageNo < 0) throw EVLMException(20104, "Invalid page number");
  tree_.SetRootPageNo(rootPageNo);
}

bool TVLMBTreePageIndex::Find(int32_t session, int32_t pageNo, TVLMKeyPath& path) {
  uint8_t key[4];
  PutI32(key, pageNo);
  // A page key carries no leaf data, record or compare lengths, and TVLMPageKeyRef compares only
  // the signed 32-bit page number.
  TVLMBTreeSearchKey search{key, nullptr, nullptr, nullptr};
  bool equal = false;
  // A Lower seek stops at the first entry at or after pageNo, which may belong to a larger page,
  // so `equal` is needed to tell a listed page from its successor.
  return tree_.Seek(session, search, TVLMBTreeSeek::Lower, path, &equal) && equal;
}

int32_t TVLMBTreePageIndex::PageAt(int32_t session, const TVLMKeyPath& path) {
  uint8_t key[4];
  tree_.ReadEntry(session, path, key, nullptr);
  return GetI32(key);
}

uint16_t TVLMBTreePageIndex::ValueAt(int32_t session, const TVLMKeyPath& path) {
  uint8_t data[2];
  tree_.ReadEntry(session, path, nullptr, data);
  return GetU16(data);
}

// The 0xFFFF test comes first because the value is stored in 16 bits; for example, 65535 plus 1
// gives 65536, which would be written as 0 if only Fits were asked and allowed it.
void TVLMBTreePageIndex::CheckFits(uint32_t value) const {
  if (value > 0xFFFF || !Fits(value))
    throw EVLMException(20106, "Cannot add data item to page. Page is full");
}

int32_t TVLMBTreePageIndex::FirstPage(int32_t session) {
  TVLMKeyPath path;
  return tree_.First(session, path) ? PageAt(session, path) : -1;
}

int32_t TVLMBTreePageIndex::LastPage(int32_t session) {
  TVLMKeyPath path;
  return tree_.Last(session, path) ? PageAt(session, path) : -1;
}

// An Upper seek lands on the first entry above pageNo, so pageNo itself need not be listed: with
// pages 3, 7 and 9 listed, NextPage(5) gives 7 and NextPage(7) gives 9.
int32_t TVLMBTreePageIndex::NextPage(int32_t session, int32_t pageNo) {
  uint8_t key[4];
  PutI32(key, pageNo);
  TVLMBTreeSearchKey search{key, nullptr, nullptr, nullptr};
  TVLMKeyPath path;
  return tree_.Seek(session, search, TVLMBTreeSeek::Upper, path) ? PageAt(session, path) : -1;
}

int32_t TVLMBTreePageIndex::PriorPage(int32_t session, int32_t pageNo) {
  uint8_t key[4];
  PutI32(key, pageNo);
  TVLMBTreeSearchKey search{key, nullptr, nullptr, nullptr};
  TVLMKeyPath path;
  // Lower lands on pageNo's own entry or the next larger one, and stepping back gives the largest
  // listed page below pageNo: with 3, 7 and 9 listed, PriorPage(7) gives 3 and PriorPage(8) gives
  // 7.
  tree_.Seek(session, search, TVLMBTreeSeek::Lower, path);
  return tree_.Prior(session, path) ? PageAt(session, path) : -1;
}

bool TVLMBTreePageIndex::Locate(int32_t session, int32_t pageNo, TVLMKeyPath* path) {
  TVLMKeyPath local;
  // Find always needs a path to leave its position in, so a local one is used when the caller
  // passes none.
  return Find(session, pageNo, path ? *path : local);
}

uint16_t TVLMBTreePageIndex::ReadValue(int32_t session, int32_t pageNo) {
  TVLMKeyPath path;
  if (!Find(session, pageNo, path)) throw EVLMException(20028, "Index error: invalid page number");
  return ValueAt(session, path);
}

void TVLMBTreePageIndex::WriteValue(int32_t session, int32_t pageNo, uint16_t value) {
  TVLMKeyPath path;
  if (!Find(session, pageNo, path)) throw EVLMException(20028, "Index error: invalid page number");
  CheckFits(value);
  uint8_t data[2];
  PutU16(data, value);
  tree_.WriteEntryData(session, path, data);
}

void TVLMBTreePageIndex::AddValue(int32_t session, int32_t pageNo, uint32_t amount) {
  TVLMKeyPath path;
  const bool listed = Find(session, pageNo, path);
  // An unlisted page starts from 0, so the first AddValue lists it with `amount` as its value. The
  // sum is taken in 32 bits, so a total above 65535 reaches CheckFits instead of wrapping.
  const uint32_t value = (listed ? ValueAt(session, path) : 0u) + amount;
  CheckFits(value);
  uint8_t data[2];
  PutU16(data, static_cast<uint16_t>(value));
  if (listed) {
    tree_.WriteEntryData(session, path, data);
  } else {
    uint8_t key[4];
    PutI32(key, pageNo);
    tree_.Insert(session, key, data);
  }
}

bool TVLMBTreePageIndex::LastEntry(int32_t session, TVLMKeyPath& path, int32_t& pageNo,
                                   uint16_t& value) {
  uint8_t key[4], data[2];
  if (!tree_.ReadLast(session, path, key, data)) return false;
  pageNo = GetI32(key);
  value = GetU16(data);
  return true;
}

// The entry is written through the given path without searching again, so the path must still lead
// to the page's entry.
void TVLMBTreePageIndex::WriteValueAt(int32_t session, const TVLMKeyPath& path, uint32_t value) {
  CheckFits(value);
  uint8_t data[2];
  PutU16(data, static_cast<uint16_t>(value));
  tree_.WriteEntryData(session, path, data);
}

void TVLMBTreePageIndex::SubtractValue(int32_t session, int32_t pageNo, uint32_t amount) {
  TVLMKeyPath path;
  if (!Find(session, pageNo, path)) throw EVLMException(20112, "Index error: page is empty");
  const uint16_t value = ValueAt(session, path);
  // This check comes before the subtraction, so it cannot wrap below zero. For example, a value of
  // 5 with an amount of 5 reaches SetValue(0), which removes the page.
  if (amount > value) throw EVLMException(20037, "Index error: invalid params");
  SetValue(session, pageNo, value - amount);
}

void TVLMBTreePageIndex::SetValue(int32_t session, int32_t pageNo, uint32_t value) {
  TVLMKeyPath path;
  const bool listed = Find(session, pageNo, path);
  uint8_t key[4];
  PutI32(key, pageNo);
  if (value == 0) {
    if (!listed) throw EVLMException(20112, "Index error: page is empty");
    uint8_t data[2];
    // Delete is given the entry's stored value along with its key, so it receives the whole entry
    // it must remove.
    tree_.ReadEntry(session, path, nullptr, data);
    tree_.Delete(session, key, data);
    return;
  }
  CheckFits(value);
  uint8_t data[2];
  PutU16(data, static_cast<uint16_t>(value));
  if (listed)
    tree_.WriteEntryData(session, path, data);
  else
    tree_.Insert(session, key, data);
}

int32_t TVLMBTreePageIndex::FindPageWithRoom(int32_t session, uint32_t needed) {
  auto hasRoom = [&](const TVLMKeyPath& path) {
    // The sum is taken in 64 bits so that a large `needed` cannot wrap before the 0xFFFF check.
    const uint64_t value = uint64_t{ValueAt(session, path)} + needed;
    return value <= 0xFFFF && Fits(static_cast<uint32_t>(value));
  };
  // Pages near the end were filled last and most likely have room; then the oldest ones.
  TVLMKeyPath path;
  if (!tree_.Last(session, path)) return -1;
  // The bound is the entry count of the leaf that Last landed on; for example, 40 entries there
  // allows up to 40 tries backwards, even across leaves. With a single leaf, both passes visit the
  // same entries.
  for (int left = path.Leaf().EntryCount; left > 0; --left) {
    if (hasRoom(path)) return PageAt(session, path);
    if (!tree_.Prior(session, path)) break;
  }
  // First's result is not checked because the tree held at least one entry when Last succeeded
  // just above.
  tree_.First(session, path);
  for (int left = path.Leaf().EntryCount; left > 0; --left) {
    if (hasRoom(path)) return PageAt(session, path);
    if (!tree_.Next(session, path)) break;
  }
  return -1;
}

void TVLMBTreePageIndex::Clear(int32_t session) {
  tree_.Clear(session);
}

void TVLMBTreePageIndex::Drop(int32_t session) {
  tree_.Drop(session);
}

}  // namespace vlm
