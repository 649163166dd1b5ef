// The large-value fields of an open table: values of records in memory, their streams, and
// their way to and from BLOB pages.
#include "engine/tables/disk_blob_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/tables/record_layout.h"

namespace vlm {

namespace {

// Reads that grow the result as bytes arrive, so a damaged length can never size a buffer.
constexpr int64_t kReadPiece = 65536;
// A read-only view kept for reuse holds on to a byte buffer up to this size.
constexpr size_t kKeptBufferSize = 65536;

}  // namespace

// Fields that keep no large values pass unchecked; both bounds raise 10421, so a zero and an
// oversized block size differ only in the message.
void VLMCheckBlobBlockSize(const TVLMFieldDef& field) {
  if (!IsBlobStorageType(field.StorageType())) return;
  if (field.BlobBlockSize() <= 0)
    throw EVLMException(10421, "BLOB block size should be > 0 for field %s", {field.Name()});
  if (field.BlobBlockSize() > kVLMMaxBlobBlockSize)
    throw EVLMException(10421, "BLOB block size should be at most %d for field %s",
                        {kVLMMaxBlobBlockSize, field.Name()});
}

void TVLMBlobValueStream::Describe(const TVLMFieldDef& field, const TVLMStoredBlob* value) {
  // A zero or negative block size raises 20149 here before VLMCheckBlobBlockSize could raise 10421
  // for it, so that later check only catches sizes above the bound.
  if (field.BlobBlockSize() <= 0)
    throw EVLMException(20149, "Stream block size = 0 is not allowed");
  VLMCheckBlobBlockSize(field);
  if (value && value->UncompressedLength < 0) throw EVLMException(20248, "Invalid blob field size");
  descriptor_.BlockSize = static_cast<uint32_t>(field.BlobBlockSize());
  descriptor_.CompressionAlgorithm = field.BlobCompressionAlgorithm();
  descriptor_.CompressionMode = field.BlobCompressionMode();
  descriptor_.StartPosition = 0;
  if (value) {
    descriptor_.BlockCount = value->BlockCount;
    descriptor_.UncompressedSize = value->UncompressedLength;
  }
}

TVLMBlobValueStream::TVLMBlobValueStream(const TVLMFieldDef& field, const TVLMStoredBlob* value,
                                         bool disableTempFiles)
    : bytes_(disableTempFiles) {
  Describe(field, value);
  // The stored bytes are copied into the temporary stream, so writes through this view never touch
  // the caller's value; a short copy raises 20162.
  if (value && !value->Bytes.empty() &&
      bytes_.Write(value->Bytes.data(), static_cast<int64_t>(value->Bytes.size())) !=
          static_cast<int64_t>(value->Bytes.size()))
    throw EVLMException(20162, "Cannot read BLOB field value");
  // The compressed stream is built last, over bytes_ and descriptor_, which must be complete by
  // then; its third argument is true only when no value was given.
  value_.emplace(bytes_, descriptor_, value == nullptr, false);
}

TVLMBlobValueStream::TVLMBlobValueStream(const TVLMFieldDef& field, TVLMStoredBlob&& value)
    : readOnly_(true) {
  // readOnly_ is already set, so Write and SetSize refuse from the start; the bytes are moved
  // rather than copied, and reading starts at position 0.
  Describe(field, &value);
  stored_.Bytes = std::move(value.Bytes);
  value_.emplace(stored_, descriptor_, false, false);
}

void TVLMBlobValueStream::Show(const TVLMFieldDef& field, TVLMStoredBlob& value) {
  if (!readOnly_) throw EVLMException(10115, "Cannot write to read only stream");
  // The compressed stream reads stored_ and descriptor_, so it is dropped before either changes
  // and rebuilt over the new bytes at the end.
  value_.reset();
  Describe(field, &value);
  // Swapping hands the old buffer's capacity back to the caller, where it is wiped, so the
  // previous value's bytes do not linger.
  stored_.Bytes.swap(value.Bytes);
  stored_.Position = 0;
  SecureWipe(value.Bytes);
  value_.emplace(stored_, descriptor_, false, false);
}

void TVLMBlobValueStream::Forget() {
  if (!readOnly_) return;
  value_.reset();
  SecureWipe(stored_.Bytes);
  // Wiping keeps the capacity; a buffer above 64 KB is released by swapping with an empty vector,
  // while a smaller one is kept for the next value.
  if (stored_.Bytes.capacity() > kKeptBufferSize) std::vector<uint8_t>().swap(stored_.Bytes);
  stored_.Position = 0;
  descriptor_.BlockCount = 0;
  // With zero blocks and zero size, the rebuilt stream shows an empty value.
  descriptor_.UncompressedSize = 0;
  value_.emplace(stored_, descriptor_, false, false);
}

TVLMBlobValueStream::~TVLMBlobValueStream() = default;

int64_t TVLMBlobValueStream::Write(const void* buffer, int64_t count) {
  // A read-only view raises 10115 here and 10116 in SetSize, the same codes TStoredBytes uses,
  // before the compressed stream is reached.
  if (readOnly_) throw EVLMException(10115, "Cannot write to read only stream");
  return value_->Write(buffer, count);
}

void TVLMBlobValueStream::SetSize(int64_t size) {
  if (readOnly_) throw EVLMException(10116, "Cannot write to read only stream");
  value_->SetSize(size);
}

int64_t TVLMBlobValueStream::TStoredBytes::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // Reads stop at the end of the bytes: with 10 bytes at Position 7, a request for 5 copies 3 and
  // the next read returns 0; a Position set past the end by Seek also reads 0.
  if (count <= 0 || Position >= size) return 0;
  const int64_t n = std::min(count, size - Position);
  std::memcpy(buffer, Bytes.data() + Position, static_cast<size_t>(n));
  Position += n;
  return n;
}

int64_t TVLMBlobValueStream::TStoredBytes::Write(const void*, int64_t) {
  throw EVLMException(10115, "Cannot write to read only stream");
}

int64_t TVLMBlobValueStream::TStoredBytes::Seek(int64_t offset, TVLMSeekOrigin origin) {
  const int64_t base = origin == TVLMSeekOrigin::kBeginning ? 0
                       : origin == TVLMSeekOrigin::kCurrent ? Position
                                                            : Size();
  // Any target at or after 0 is accepted, even one past the end; a negative target returns -1 and
  // leaves Position as it was. From the end of 10 bytes, offset -3 gives 7.
  const int64_t target = base + offset;
  if (target < 0) return -1;
  Position = target;
  return Position;
}

void TVLMBlobValueStream::TStoredBytes::SetSize(int64_t) {
  throw EVLMException(10116, "Cannot write to read only stream");
}

TVLMStoredBlob TVLMBlobValueStream::Stored() {
  TVLMStoredBlob stored;
  stored.BlockCount = static_cast<uint32_t>(descriptor_.BlockCount);
  stored.UncompressedLength = value_->UncompressedSize();
  // A read-only view hands out a copy of its bytes, so the view stays usable afterwards.
  if (readOnly_) {
    stored.Bytes = stored_.Bytes;
    return stored;
  }
  // A writable stream's stored form is StoredSize bytes from StartPosition of the temporary
  // stream; the old position is put back even before the read is checked, so later reads and
  // writes continue where they were.
  const int64_t size = value_->StoredSize();
  stored.Bytes.resize(static_cast<size_t>(size));
  if (size > 0) {
    const int64_t position = bytes_.Position();
    bytes_.Seek(descriptor_.StartPosition, TVLMSeekOrigin::kBeginning);
    const int64_t got = bytes_.Read(stored.Bytes.data(), size);
    bytes_.Seek(position, TVLMSeekOrigin::kBeginning);
    if (got != size) throw EVLMException(20162, "Cannot read BLOB field value");
  }
  return stored;
}

TVLMDiskBlobManager::TVLMDiskBlobManager(TVLMPageManager& pages, const TVLMFieldDefs& fields)
    : fields_(fields), store_(pages) {
  // Each field is checked when the table opens, so a definition with a bad block size fails here
  // rather than at its first value.
  for (const auto& field : fields_) VLMCheckBlobBlockSize(*field);
}

TVLMDiskBlobManager::~TVLMDiskBlobManager() = default;

bool TVLMDiskBlobManager::HasBlobFields() const {
  for (const auto& field : fields_)
    if (IsBlobStorageType(field->StorageType())) return true;
  return false;
}

const TVLMFieldDef& TVLMDiskBlobManager::BlobField(int32_t fieldNo) const {
  // A number outside the field list and a field that keeps no large values both raise
  // kVLMErrGetFieldNo.
  if (fieldNo < 0 || fieldNo >= fields_.Count() ||
      !IsBlobStorageType(fields_[fieldNo].StorageType()))
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields_.Count()});
  return fields_[fieldNo];
}

TVLMBlobCacheEntry* TVLMDiskBlobManager::OpenValue(int32_t session, int32_t fieldNo,
                                                   uint8_t* record) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  // The cache is asked first, so a value set in memory wins over the record's NULL bit and its
  // stored reference.
  if (TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo)) return entry;
  if (VLMIsFieldNull(record, fieldNo)) return nullptr;
  const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
  if (!ref.Stored()) return nullptr;
  // The value is read before the entry is created, so a failed read leaves no entry behind.
  TVLMStoredBlob value = store_.Read(session, ref);
  TVLMBlobCacheEntry& entry = cache_.Create(record, field, fieldNo);
  entry.Value = std::move(value);
  return &entry;
}

void TVLMDiskBlobManager::SetValue(int32_t fieldNo, uint8_t* record, TVLMStoredBlob value) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo);
  if (!entry) entry = &cache_.Create(record, field, fieldNo);
  // Emptiness is taken before the move: a value of uncompressed length 0 sets the NULL bit, while
  // the entry still holds the empty value.
  const bool empty = value.UncompressedLength == 0;
  entry->Value = std::move(value);
  entry->Modified = true;
  VLMSetFieldNull(record, fieldNo, empty);
}

std::unique_ptr<TVLMBlobValueStream> TVLMDiskBlobManager::OpenStream(int32_t session,
                                                                     int32_t fieldNo,
                                                                     uint8_t* record,
                                                                     bool startEmpty) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  // The stream copies the entry's bytes, so writes through it reach the cache only when
  // StoreStream hands them back.
  const TVLMBlobCacheEntry* entry = startEmpty ? nullptr : OpenValue(session, fieldNo, record);
  return std::make_unique<TVLMBlobValueStream>(field, entry ? &entry->Value : nullptr);
}

std::unique_ptr<TVLMBlobValueStream> TVLMDiskBlobManager::OpenReadStream(int32_t session,
                                                                         int32_t fieldNo,
                                                                         uint8_t* record) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  // Unlike OpenValue, the NULL bit is checked before the cache, so a field marked NULL shows an
  // empty value even if an entry exists.
  if (VLMIsFieldNull(record, fieldNo)) return std::make_unique<TVLMBlobValueStream>(field, nullptr);
  if (const TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo))
    return std::make_unique<TVLMBlobValueStream>(field, TVLMStoredBlob(entry->Value));
  const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
  if (!ref.Stored()) return std::make_unique<TVLMBlobValueStream>(field, nullptr);
  return std::make_unique<TVLMBlobValueStream>(field, store_.Read(session, ref));
}

bool TVLMDiskBlobManager::ReuseReadStream(int32_t session, int32_t fieldNo, uint8_t* record,
                                          TVLMBlobValueStream& stream) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  // A writable stream, a NULL field and a cached value, which may differ from the one on pages,
  // are refused, so the caller must open a stream another way.
  if (!stream.ReadOnly() || VLMIsFieldNull(record, fieldNo) || cache_.Find(record, field, fieldNo))
    return false;
  const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
  if (!ref.Stored()) return false;
  try {
    store_.ReadInto(session, ref, readBuffer_);
    stream.Show(field, readBuffer_);
  } catch (...) {
    SecureWipe(readBuffer_.Bytes);
    throw;
  }
  return true;
}

void TVLMDiskBlobManager::StoreStream(int32_t fieldNo, uint8_t* record,
                                      TVLMBlobValueStream& stream) {
  SetValue(fieldNo, record, stream.Stored());
}

std::vector<uint8_t> TVLMDiskBlobManager::ReadValue(int32_t session, int32_t fieldNo,
                                                    uint8_t* record) {
  std::unique_ptr<TVLMBlobValueStream> stream = OpenReadStream(session, fieldNo, record);
  std::vector<uint8_t> bytes;
  // Only a short read ends the loop. For a 100000-byte value, pieces of 65536 and 34464 are read,
  // then a piece of 1 returns 0; an empty value ends after one piece of 1.
  for (;;) {
    const size_t have = bytes.size();
    // The announced size only narrows a piece, so a small value fills no 64 KB first.
    const int64_t piece =
        std::clamp<int64_t>(stream->Size() - static_cast<int64_t>(have), 1, kReadPiece);
    bytes.resize(have + static_cast<size_t>(piece));
    const int64_t got = stream->Read(bytes.data() + have, piece);
    // The buffer is cut back to the bytes actually read, and a negative result counts as none.
    bytes.resize(have + static_cast<size_t>(got > 0 ? got : 0));
    if (got < piece) break;
  }
  return bytes;
}

void TVLMDiskBlobManager::WriteValue(int32_t fieldNo, uint8_t* record, const void* bytes,
                                     size_t size) {
  // A fresh empty stream compresses the bytes with the field's settings; a short write raises
  // 10097 with the stream's size and the field's block size.
  TVLMBlobValueStream stream(BlobField(fieldNo), nullptr);
  if (size > 0 && stream.Write(bytes, static_cast<int64_t>(size)) != static_cast<int64_t>(size))
    throw EVLMException(10097,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Write = %d",
                        {0, stream.Size(), BlobField(fieldNo).BlobBlockSize(), size});
  SetValue(fieldNo, record, stream.Stored());
}

void TVLMDiskBlobManager::FlushValues(int32_t session, uint8_t* record) {
  for (int32_t fieldNo = 0; fieldNo < fields_.Count(); ++fieldNo) {
    const TVLMFieldDef& field = fields_[fieldNo];
    if (!IsBlobStorageType(field.StorageType())) continue;
    TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo);
    // Unmodified entries and those already flushed are skipped, so calling FlushValues twice
    // before ReleaseFlushed or RestoreFlushed writes nothing twice.
    if (!entry || !entry->Modified || entry->Flushed) continue;
    uint8_t* slot = record + field.MemoryOffset();
    const TVLMBlobRef old = TVLMBlobRef::Read(slot);
    // The old value's pages are freed before the new value is written.
    if (old.Stored()) store_.Delete(session, old);
    TVLMBlobRef now;
    // An empty stored form writes no pages, and the slot then gets the default reference.
    if (!entry->Value.Bytes.empty()) now = store_.Write(session, entry->Value);
    now.Write(slot);
    // The old reference is kept so RestoreFlushed can put it back into the record.
    entry->Previous = old;
    entry->Flushed = true;
  }
}

void TVLMDiskBlobManager::ReleaseFlushed(uint8_t* record) {
  for (int32_t fieldNo = 0; fieldNo < fields_.Count(); ++fieldNo) {
    const TVLMFieldDef& field = fields_[fieldNo];
    if (!IsBlobStorageType(field.StorageType())) continue;
    TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo);
    // Flushed entries are still marked modified, so freeing them needs force.
    if (entry && entry->Flushed) cache_.Free(record, field, fieldNo, true);
  }
}

void TVLMDiskBlobManager::RestoreFlushed(uint8_t* record) {
  for (int32_t fieldNo = 0; fieldNo < fields_.Count(); ++fieldNo) {
    const TVLMFieldDef& field = fields_[fieldNo];
    if (!IsBlobStorageType(field.StorageType())) continue;
    TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo);
    if (!entry || !entry->Flushed) continue;
    // Modified stays set, so the next FlushValues writes the value again.
    entry->Previous.Write(record + field.MemoryOffset());
    entry->Flushed = false;
  }
}

void TVLMDiskBlobManager::DeleteValues(int32_t session, uint8_t* record) {
  for (int32_t fieldNo = 0; fieldNo < fields_.Count(); ++fieldNo) {
    const TVLMFieldDef& field = fields_[fieldNo];
    if (!IsBlobStorageType(field.StorageType()) || VLMIsFieldNull(record, fieldNo)) continue;
    const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
    if (ref.Stored()) store_.Delete(session, ref);
    // Clearing Modified keeps a later FlushValues from writing a value for the deleted record.
    if (TVLMBlobCacheEntry* entry = cache_.Find(record, field, fieldNo)) entry->Modified = false;
  }
}

void TVLMDiskBlobManager::FreeEntry(int32_t fieldNo, uint8_t* record, bool force) {
  cache_.Free(record, BlobField(fieldNo), fieldNo, force);
}

void TVLMDiskBlobManager::FreeRecord(const uint8_t* record, bool keepModified) {
  cache_.FreeRecord(record, keepModified);
}

void TVLMDiskBlobManager::DropRecordValues(int32_t session, const uint8_t* record) {
  for (int32_t fieldNo = 0; fieldNo < fields_.Count(); ++fieldNo) {
    const TVLMFieldDef& field = fields_[fieldNo];
    if (!IsBlobStorageType(field.StorageType())) continue;
    // No NULL check is made here: each large-value field's slot is read as it stands.
    const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
    // Shared items go with their pages; only values with pages of their own need a walk.
    if (store_.HasOwnPages(session, ref)) store_.Delete(session, ref);
  }
}

void TVLMDiskBlobManager::CollectRecordPages(int32_t session, const uint8_t* record,
                                             std::vector<int32_t>& pages) {
  for (int32_t fieldNo = 0; fieldNo < fields_.Count(); ++fieldNo) {
    const TVLMFieldDef& field = fields_[fieldNo];
    if (!IsBlobStorageType(field.StorageType())) continue;
    // Each large-value field's reference is passed as read, with no NULL or Stored() check in this
    // loop.
    store_.CollectValuePages(session, TVLMBlobRef::Read(record + field.MemoryOffset()), pages);
  }
}

void TVLMDiskBlobManager::Close() {
  if (cache_.Count() == 0) return;
  // With entries left, the cache is cleared before 20150 is raised, so a second Close returns
  // quietly.
  cache_.Clear();
  throw EVLMException(20150, "Blob cache not released");
}

}  // namespace vlm
