// Building a record index from its table in one pass. Every record's key and a sort key (bytes
// that order exactly as the index orders its entries: collation keys for text, order-preserving
// integers, descending parts inverted) are read once; the entries are sorted in memory, or in
// sorted runs on encrypted scratch files merged back when they pass a memory limit, and the
// B-tree is then laid out level by level from the sorted entries, leaves first, instead of
// inserting the keys one at a time.
//
// REQUIRES: the caller holds the open database's lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm {

class TVLMBTreeRecordIndex;
class TVLMIndexRecordSource;

// Allocates the index's root (stored as its definition's RootPageNo) and enters every record of
// `source`. Key columns whose order has no sort key here (numbers other than integers, dates
// with times, booleans, bytes) are entered key by key as TVLMBTreeRecordIndex::Build does.
void VLMBuildRecordIndex(int32_t session, TVLMBTreeRecordIndex& index,
                         TVLMIndexRecordSource& source);

// Whether VLMBuildRecordIndex sorts the entries of this index (rather than inserting them).
bool VLMCanSortIndexEntries(TVLMBTreeRecordIndex& index);

// Bytes of sort entries a build keeps in memory before it writes a sorted run out (at least
// 4096). Process-wide; tests lower it to make builds spill.
void VLMSetIndexBuildMemoryLimit(size_t bytes);
size_t VLMIndexBuildMemoryLimit();

}  // namespace vlm
