// TVLMDiskBlobManager: the large-value fields of one open table. It joins the values on pages
// (TVLMBlobStore) with the values of records in memory (TVLMBlobCache): a cursor opens a field's
// value (loaded from pages on first use), reads or replaces it through a value stream, and the
// changed values reach pages when the record is posted (FlushValues) or leave them when it is
// deleted (DeleteValues).
//
// A value is handed around in its stored form, the bytes the compressed value stream writes for
// the field's compression algorithm, mode and block size; TVLMBlobValueStream shows the
// uncompressed value over them.
//
// REQUIRES: the caller holds the open database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/pages/page_manager.h"
#include "engine/streams/compressed_blob_stream.h"
#include "engine/streams/temporary_stream.h"
#include "engine/tables/blob_cache.h"
#include "engine/tables/blob_manager.h"
#include "engine/tables/blob_store.h"
#include "engine/tables/field_def.h"

namespace vlm {

// The largest block size a large-value field may have. A value is compressed and cached one
// block at a time, so the block size sizes buffers; the largest size any compression mode
// chooses on its own is 1.5 MB.
inline constexpr int32_t kVLMMaxBlobBlockSize = 16 * 1024 * 1024;

// Refuses a large-value field whose block size is not in 1..kVLMMaxBlobBlockSize ("BLOB block
// size should be > 0 for field %s", 10421, or its bound): a table created with one and a stored
// definition damaged into one alike.
void VLMCheckBlobBlockSize(const TVLMFieldDef& field);

// The uncompressed view of one large value. Reads, seeks and sizes pass to the compressed value
// stream over a temporary copy of the stored bytes; writes append (as the compressed stream
// does). The stored form of what it holds is taken with Stored().
class TVLMBlobValueStream : public TVLMStream {
 public:
  // Over a copy of `value` (or an empty value when `value` is null), with the field's settings.
  // Block size 0 raises 20149, one above kVLMMaxBlobBlockSize 10421, a negative uncompressed
  // length 20248.
  TVLMBlobValueStream(const TVLMFieldDef& field, const TVLMStoredBlob* value,
                      bool disableTempFiles = false);
  // A read-only view that takes `value` over instead of copying it: reads go straight to its
  // bytes, writes and size changes raise 10115 / 10116. Checked as the constructor above.
  TVLMBlobValueStream(const TVLMFieldDef& field, TVLMStoredBlob&& value);
  ~TVLMBlobValueStream() override;

  int64_t Read(void* buffer, int64_t count) override { return value_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override {
    return value_->Seek(offset, origin);
  }
  int64_t Size() override { return value_->Size(); }
  void SetSize(int64_t size) override;

  TVLMCompressedBLOBStream& Value() { return *value_; }
  // The stored form of the value as it is now.
  TVLMStoredBlob Stored();

  bool ReadOnly() const { return readOnly_; }
  // Makes a read-only view show another value, checked as the constructor does: the view takes
  // the bytes of `value`, which gets the view's old byte buffer back, wiped and empty.
  void Show(const TVLMFieldDef& field, TVLMStoredBlob& value);
  // Wipes the bytes of a read-only view kept for later use (a large buffer is let go); the
  // view shows an empty value until it is shown another.
  void Forget();

 private:
  // The stored bytes of a read-only view, as a stream that refuses changes.
  class TStoredBytes final : public TVLMStream {
   public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(Bytes.size()); }
    void SetSize(int64_t size) override;
    std::vector<uint8_t> Bytes;
    int64_t Position = 0;
  };
  void Describe(const TVLMFieldDef& field, const TVLMStoredBlob* value);

  TVLMTemporaryStream bytes_;
  TStoredBytes stored_;
  bool readOnly_ = false;
  TVLMBLOBDescriptor descriptor_;
  std::optional<TVLMCompressedBLOBStream> value_;
};

class TVLMDiskBlobManager final : public TVLMBlobManager {
 public:
  // `fields` must outlive the manager; every large-value field's block size is checked
  // (VLMCheckBlobBlockSize).
  TVLMDiskBlobManager(TVLMPageManager& pages, const TVLMFieldDefs& fields);
  // Entries still cached are dropped silently; Close() is where they are reported.
  ~TVLMDiskBlobManager() override;
  TVLMDiskBlobManager(const TVLMDiskBlobManager&) = delete;
  TVLMDiskBlobManager& operator=(const TVLMDiskBlobManager&) = delete;

  TVLMBlobStore& Store() { return store_; }
  TVLMBlobCache& Cache() { return cache_; }
  // True when some field of the table keeps large values.
  bool HasBlobFields() const;

  // The field's value for a cursor: the cache entry, loaded from pages on first use; nullptr
  // when the field is NULL or no value is stored. 20162 / 20291 when it cannot be loaded.
  TVLMBlobCacheEntry* OpenValue(int32_t session, int32_t fieldNo, uint8_t* record);
  // Replaces the field's value in the cache and marks it modified; the field's null bit is set
  // when the uncompressed length is 0 and cleared otherwise.
  void SetValue(int32_t fieldNo, uint8_t* record, TVLMStoredBlob value);

  // A stream over the field's value, or over an empty value with `startEmpty` (and for a NULL
  // field).
  std::unique_ptr<TVLMBlobValueStream> OpenStream(int32_t session, int32_t fieldNo, uint8_t* record,
                                                  bool startEmpty) override;
  // A read-only stream over the field's value: a cached (perhaps changed) value is copied, a
  // value on pages is read into the stream itself and leaves no cache entry behind.
  std::unique_ptr<TVLMBlobValueStream> OpenReadStream(int32_t session, int32_t fieldNo,
                                                      uint8_t* record) override;
  // A read-only view shows a value on pages (not cached) in place; false for any other value.
  bool ReuseReadStream(int32_t session, int32_t fieldNo, uint8_t* record,
                       TVLMBlobValueStream& stream) override;
  // The stream's content becomes the field's new value (SetValue).
  void StoreStream(int32_t fieldNo, uint8_t* record, TVLMBlobValueStream& stream) override;
  // The whole uncompressed value (empty for NULL).
  std::vector<uint8_t> ReadValue(int32_t session, int32_t fieldNo, uint8_t* record) override;
  // Sets the field's value from uncompressed bytes, compressed by the field's settings.
  void WriteValue(int32_t fieldNo, uint8_t* record, const void* bytes, size_t size) override;

  // Before a record is inserted or updated: every modified value replaces the stored one (whose
  // pages are freed) and the record gets the new reference, (-1, -1) for an empty value. The
  // entries stay until the change is known to have succeeded: ReleaseFlushed() frees them then;
  // after a rollback RestoreFlushed() puts the old references back into the record and keeps the
  // values as pending changes, so a failed post loses nothing.
  void FlushValues(int32_t session, uint8_t* record);
  void ReleaseFlushed(uint8_t* record);
  void RestoreFlushed(uint8_t* record);
  // When a record is deleted: the stored values of its non-NULL fields are removed.
  void DeleteValues(int32_t session, uint8_t* record);
  // Frees the field's cache entry (a modified one only with `force`).
  void FreeEntry(int32_t fieldNo, uint8_t* record, bool force);
  // Frees the cache entries of a record buffer (keeping modified ones with `keepModified`).
  void FreeRecord(const uint8_t* record, bool keepModified = false) override;

  // Removes the stored values a record references (used when a whole table is emptied).
  void DropRecordValues(int32_t session, const uint8_t* record);
  // Appends the pages of the values a record references.
  void CollectRecordPages(int32_t session, const uint8_t* record, std::vector<int32_t>& pages);

  // "Blob cache not released" (20150) when entries are left.
  void Close();

 private:
  const TVLMFieldDef& BlobField(int32_t fieldNo) const;

  const TVLMFieldDefs& fields_;
  TVLMBlobStore store_;
  TVLMBlobCache cache_;
  // Where values read for a reused stream arrive; empty between reads.
  TVLMStoredBlob readBuffer_;
};

}  // namespace vlm
