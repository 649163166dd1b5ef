// Reading the large values of a disk table's memory records for expressions.
#include "engine/tables/record_value_reader.h"

#include <algorithm>
#include <optional>

#include "engine/file/exception.h"
#include "engine/tables/blob_manager.h"
#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/record_layout.h"

namespace vlm {

namespace {

void CheckLargeValueField(const TVLMFieldDefs& fields, int32_t fieldNo, const uint8_t* record) {
  if (record == nullptr || fieldNo < 0 || fieldNo >= fields.Count() ||
      !IsBlobStorageType(fields[fieldNo].StorageType()))
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields.Count()});
}

}  // namespace

std::vector<uint8_t> TVLMBlobRecordValueReader::ReadLargeValue(int32_t fieldNo,
                                                               const uint8_t* record) {
  CheckLargeValueField(fields_, fieldNo, record);
  if (VLMIsFieldNull(record, fieldNo)) return {};
  const TVLMFieldDef& field = fields_[fieldNo];
  // The cache lookup takes a mutable record but only reads its handle; no entry is created, so
  // evaluating a record that is not the cursor's leaves nothing behind.
  TVLMBlobCacheEntry* entry = blobs_.Cache().Find(const_cast<uint8_t*>(record), field, fieldNo);
  std::optional<TVLMBlobValueStream> stream;
  if (entry) {
    stream.emplace(field, &entry->Value);
  } else {
    const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
    if (!ref.Stored()) return {};
    // The bytes read from pages are the stream's own: no second copy.
    stream.emplace(field, blobs_.Store().Read(session_, ref));
  }
  // The stream's size comes from stored bytes: read in pieces instead of trusting it.
  constexpr int64_t kPiece = 64 * 1024;
  std::vector<uint8_t> bytes;
  for (;;) {
    const size_t have = bytes.size();
    // The announced size only narrows a piece, so a small value fills no 64 KB first.
    const int64_t piece =
        std::clamp<int64_t>(stream->Size() - static_cast<int64_t>(have), 1, kPiece);
    bytes.resize(have + static_cast<size_t>(piece));
    const int64_t got = stream->Read(bytes.data() + have, piece);
    bytes.resize(have + static_cast<size_t>(got > 0 ? got : 0));
    if (got < piece) break;
  }
  return bytes;
}

std::vector<uint8_t> TVLMManagedRecordValueReader::ReadLargeValue(int32_t fieldNo,
                                                                  const uint8_t* record) {
  CheckLargeValueField(fields_, fieldNo, record);
  if (VLMIsFieldNull(record, fieldNo)) return {};
  // Memory and temporary tables read a value from their own value stream; the record is
  // only read.
  return blobs_.ReadValue(session_, fieldNo, const_cast<uint8_t*>(record));
}

}  // namespace vlm
