// The large values (BLOB, MEMO, WIDEMEMO) of records being read or edited in memory.
//
// A large-value slot of a memory record holds the stored reference (page, item) and a 4-byte
// handle. The handle names an entry of TVLMBlobCache, a side table keyed by (record buffer,
// field): the entry keeps the value's stored bytes (as the compressed value stream wrote them),
// its block count, its uncompressed length and whether it was changed. A handle is accepted only
// while its entry is live and belongs to that buffer and field, and handles are never reused, so
// a copied or stale handle can never reach another record's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/tables/field_def.h"

namespace vlm {

// The stored six bytes of a large-value slot: the first page and the item. The item is the item
// id on a shared page, or -1 for a large value with pages of its own; 255 is ambiguous in older
// files. A page number of 0 or -1 means that no value is stored.
struct TVLMBlobRef {
  int32_t PageNo = -1;
  int16_t Item = -1;

  static constexpr int16_t kOwnPages = -1;
  static constexpr int16_t kAmbiguousItem = 255;

  bool Stored() const { return PageNo != 0 && PageNo != -1; }
  static TVLMBlobRef Read(const uint8_t* slot) {
    return {GetI32(slot), static_cast<int16_t>(GetU16(slot + 4))};
  }
  void Write(uint8_t* slot) const {
    PutI32(slot, PageNo);
    PutU16(slot + 4, static_cast<uint16_t>(Item));
  }
  bool operator==(const TVLMBlobRef&) const = default;
};

// A value as it is kept on pages: the bytes the compressed value stream produced, with the block
// count (low 32 bits) and the uncompressed length from its value header.
struct TVLMStoredBlob {
  uint32_t BlockCount = 0;
  int64_t UncompressedLength = 0;
  std::vector<uint8_t> Bytes;
};

struct TVLMBlobCacheEntry {
  uint32_t Handle = 0;
  const uint8_t* Record = nullptr;  // the memory record buffer the entry belongs to
  int32_t FieldNo = -1;
  TVLMBlobRef Ref;  // the stored reference the value was loaded from
  TVLMStoredBlob Value;
  bool Modified = false;
  // Set while the value is written to pages but the change is not known to have succeeded;
  // Previous is the reference the record held before.
  bool Flushed = false;
  TVLMBlobRef Previous;
};

class TVLMBlobCache {
 public:
  TVLMBlobCache() = default;
  TVLMBlobCache(const TVLMBlobCache&) = delete;
  TVLMBlobCache& operator=(const TVLMBlobCache&) = delete;

  // The live entry the record's handle for the field names, or nullptr. An unmodified entry
  // whose reference no longer matches the record's is freed and not returned.
  TVLMBlobCacheEntry* Find(uint8_t* record, const TVLMFieldDef& field, int32_t fieldNo);
  // A new empty entry for (record, field), replacing any entry the record's handle names; the
  // new handle is written into the record.
  TVLMBlobCacheEntry& Create(uint8_t* record, const TVLMFieldDef& field, int32_t fieldNo);
  // Frees the field's entry (a modified one only with `force`) and clears the record's handle.
  // True when an entry was freed.
  bool Free(uint8_t* record, const TVLMFieldDef& field, int32_t fieldNo, bool force);
  // Frees every entry of a record buffer; with `keepModified` the changed ones stay.
  void FreeRecord(const uint8_t* record, bool keepModified);
  bool IsLive(uint32_t handle) const { return entries_.count(handle) != 0; }
  size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

  // The handle stored in a large-value slot of a memory record.
  static uint32_t HandleOf(const uint8_t* record, const TVLMFieldDef& field) {
    return GetU32(record + field.MemoryOffset() + 6);
  }
  static void SetHandle(uint8_t* record, const TVLMFieldDef& field, uint32_t handle) {
    PutU32(record + field.MemoryOffset() + 6, handle);
  }

 private:
  std::unordered_map<uint32_t, std::unique_ptr<TVLMBlobCacheEntry>> entries_;
  uint32_t lastHandle_ = 0;
};

}  // namespace vlm
