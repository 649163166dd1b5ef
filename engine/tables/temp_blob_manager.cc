// Large values of temporary and memory tables: appended to one stream of the table.
#include "engine/tables/temp_blob_manager.h"

#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/record_layout.h"

namespace vlm {

namespace {
// Memory kept in memory grows in steps of this many bytes.
constexpr size_t kGrowthStep = 1048576;
}  // namespace

TVLMTemporaryBlobManager::TVLMTemporaryBlobManager(const TVLMFieldDefs& fields, bool keepInMemory)
    : fields_(fields), keepInMemory_(keepInMemory) {}

TVLMTemporaryBlobManager::~TVLMTemporaryBlobManager() = default;

// Every public entry point validates through this before touching a record slot. A field number
// outside 0 to Count()-1, or a field whose storage type is not a BLOB type, raises
// kVLMErrGetFieldNo.
const TVLMFieldDef& TVLMTemporaryBlobManager::BlobField(int32_t fieldNo) const {
  if (fieldNo < 0 || fieldNo >= fields_.Count() ||
      !IsBlobStorageType(fields_[fieldNo].StorageType()))
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields_.Count()});
  return fields_[fieldNo];
}

// Returns the position where the bytes begin, which is the stream size before the append. Bytes
// stay in memory while no file exists and either the table is kept in memory or the total stays
// within kMemoryLimit. Capacity grows in whole steps: a size of 1000 plus a count of 500 needs
// 1500 bytes, which reserves 1048576.
int64_t TVLMTemporaryBlobManager::Append(const void* bytes, int64_t count) {
  const int64_t position = size_;
  // With size_ at 1000000 and count at 100000, the total passes kMemoryLimit, so a table not kept
  // in memory moves to the file here. Once a file exists, every later append goes to it.
  if (!file_ && (keepInMemory_ || size_ + count <= kMemoryLimit)) {
    const size_t needed = static_cast<size_t>(size_ + count);
    if (needed > memory_.capacity())
      memory_.reserve((needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep);
    memory_.resize(needed);
    std::memcpy(memory_.data() + position, bytes, static_cast<size_t>(count));
  } else {
    // The memory bytes are copied to offset 0 of the file, so positions already stored in records
    // stay valid. The memory buffer is then released.
    if (!file_) {
      file_ = std::make_unique<TVLMTempFile>();
      if (!memory_.empty()) file_->WriteAt(0, memory_.data(), static_cast<int64_t>(memory_.size()));
      memory_.clear();
      memory_.shrink_to_fit();
    }
    file_->WriteAt(position, bytes, count);
  }
  size_ += count;
  return position;
}

void TVLMTemporaryBlobManager::ReadAt(int64_t position, void* bytes, int64_t count) {
  int64_t got = 0;
  // The range is tested by comparing count with size_ - position rather than position + count, so
  // the test cannot overflow. An out-of-range request leaves got at 0 and ends in error 10136.
  if (position >= 0 && count >= 0 && position <= size_ && count <= size_ - position) {
    if (file_) {
      got = file_->ReadAt(position, bytes, count);
    } else {
      if (count > 0) std::memcpy(bytes, memory_.data() + position, static_cast<size_t>(count));
      got = count;
    }
  }
  if (got != count)
    throw EVLMException(10136,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {position, size_, count, got});
}

// startEmpty or a null field gives an empty stream without reading anything. Otherwise the slot's
// first eight bytes locate the header, with block count at offset 0, uncompressed length at 4 and
// stored length at 12.
std::unique_ptr<TVLMBlobValueStream> TVLMTemporaryBlobManager::OpenStream(int32_t, int32_t fieldNo,
                                                                          uint8_t* record,
                                                                          bool startEmpty) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  if (startEmpty || VLMIsFieldNull(record, fieldNo))
    return std::make_unique<TVLMBlobValueStream>(field, nullptr);
  const int64_t position = GetI64(record + field.MemoryOffset());
  uint8_t header[kHeaderSize];
  ReadAt(position, header, kHeaderSize);
  TVLMStoredBlob value;
  value.BlockCount = GetU32(header);
  value.UncompressedLength = GetI64(header + 4);
  const int64_t stored = GetI64(header + 12);
  // The header comes from our own stream, but a length that does not fit is never trusted.
  if (stored < 0 || stored > size_ - position - kHeaderSize)
    throw EVLMException(20162, "Cannot read BLOB field value");
  value.Bytes.resize(static_cast<size_t>(stored));
  if (stored > 0) ReadAt(position + kHeaderSize, value.Bytes.data(), stored);
  return std::make_unique<TVLMBlobValueStream>(field, &value);
}

// Each store appends a new copy, and the previous copy's bytes stay in the stream.
void TVLMTemporaryBlobManager::StoreStream(int32_t fieldNo, uint8_t* record,
                                           TVLMBlobValueStream& stream) {
  const TVLMFieldDef& field = BlobField(fieldNo);
  uint8_t* slot = record + field.MemoryOffset();
  TVLMStoredBlob value = stream.Stored();
  // An empty value is recorded as a null field with a zeroed 10-byte slot, not as an appended
  // header.
  if (value.UncompressedLength <= 0) {
    std::memset(slot, 0, 10);
    VLMSetFieldNull(record, fieldNo, true);
    return;
  }
  uint8_t header[kHeaderSize];
  PutU32(header, value.BlockCount);
  PutU64(header + 4, static_cast<uint64_t>(value.UncompressedLength));
  PutU64(header + 12, value.Bytes.size());
  // Header and bytes are appended in one call so that they are contiguous, which OpenStream relies
  // on when it reads at position + kHeaderSize.
  std::vector<uint8_t> bytes(header, header + kHeaderSize);
  bytes.insert(bytes.end(), value.Bytes.begin(), value.Bytes.end());
  const int64_t position = Append(bytes.data(), static_cast<int64_t>(bytes.size()));
  PutU64(slot, static_cast<uint64_t>(position));
  slot[8] = slot[9] = 0;
  VLMSetFieldNull(record, fieldNo, false);
}

std::vector<uint8_t> TVLMTemporaryBlobManager::ReadValue(int32_t session, int32_t fieldNo,
                                                         uint8_t* record) {
  auto stream = OpenStream(session, fieldNo, record, false);
  std::vector<uint8_t> bytes;
  // Grown as bytes arrive; a damaged length never sizes the buffer.
  uint8_t piece[65536];
  // The loop ends on the first read that returns 0 or less.
  for (;;) {
    const int64_t n = stream->Read(piece, sizeof piece);
    if (n <= 0) break;
    bytes.insert(bytes.end(), piece, piece + n);
  }
  return bytes;
}

void TVLMTemporaryBlobManager::WriteValue(int32_t fieldNo, uint8_t* record, const void* bytes,
                                          size_t size) {
  // With a size of 0 nothing is written, and StoreStream then marks the field null.
  TVLMBlobValueStream stream(BlobField(fieldNo), nullptr);
  if (size > 0 && stream.Write(bytes, static_cast<int64_t>(size)) != static_cast<int64_t>(size))
    throw EVLMException(10137,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, "
                        "Bytes Write = %d",
                        {size_, size_, static_cast<int64_t>(size), int64_t{0}});
  StoreStream(fieldNo, record, stream);
}

// With size_ back at 0, ReadAt rejects every header read, so any position still held in a record
// raises an error instead of returning stale bytes.
void TVLMTemporaryBlobManager::Clear() {
  memory_.clear();
  memory_.shrink_to_fit();
  file_.reset();
  size_ = 0;
}

}  // namespace vlm
