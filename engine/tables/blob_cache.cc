// The side table of large values held in memory for record buffers.
#include "engine/tables/blob_cache.h"

namespace vlm {

TVLMBlobCacheEntry* TVLMBlobCache::Find(uint8_t* record, const TVLMFieldDef& field,
                                        int32_t fieldNo) {
  const uint32_t handle = HandleOf(record, field);
  if (handle == 0) return nullptr;
  auto it = entries_.find(handle);
  // A handle copied into another buffer, or left from an earlier use, names nothing here.
  if (it == entries_.end() || it->second->Record != record || it->second->FieldNo != fieldNo)
    return nullptr;
  TVLMBlobCacheEntry* entry = it->second.get();
  if (!entry->Modified && !(entry->Ref == TVLMBlobRef::Read(record + field.MemoryOffset()))) {
    // The buffer now holds another record: the loaded bytes are not its value.
    entries_.erase(it);
    SetHandle(record, field, 0);
    return nullptr;
  }
  return entry;
}

TVLMBlobCacheEntry& TVLMBlobCache::Create(uint8_t* record, const TVLMFieldDef& field,
                                          int32_t fieldNo) {
  const uint32_t old = HandleOf(record, field);
  if (old != 0) {
    auto it = entries_.find(old);
    if (it != entries_.end() && it->second->Record == record && it->second->FieldNo == fieldNo)
      entries_.erase(it);
  }
  // Handles are never given twice; 0 means "no entry".
  do {
    ++lastHandle_;
  } while (lastHandle_ == 0 || entries_.count(lastHandle_) != 0);
  auto entry = std::make_unique<TVLMBlobCacheEntry>();
  entry->Handle = lastHandle_;
  entry->Record = record;
  entry->FieldNo = fieldNo;
  entry->Ref = TVLMBlobRef::Read(record + field.MemoryOffset());
  TVLMBlobCacheEntry& result = *entry;
  entries_.emplace(lastHandle_, std::move(entry));
  SetHandle(record, field, lastHandle_);
  return result;
}

bool TVLMBlobCache::Free(uint8_t* record, const TVLMFieldDef& field, int32_t fieldNo, bool force) {
  const uint32_t handle = HandleOf(record, field);
  auto it = entries_.find(handle);
  if (handle == 0 || it == entries_.end() || it->second->Record != record ||
      it->second->FieldNo != fieldNo)
    return false;
  if (it->second->Modified && !force) return false;
  entries_.erase(it);
  SetHandle(record, field, 0);
  return true;
}

void TVLMBlobCache::FreeRecord(const uint8_t* record, bool keepModified) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->Record == record && !(keepModified && it->second->Modified))
      it = entries_.erase(it);
    else
      ++it;
  }
}

}  // namespace vlm
