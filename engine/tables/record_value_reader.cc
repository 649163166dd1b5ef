// Reading the large values of a disk table's memory records for expressions.
#include "engine/tables/record_value_reader.h"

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
  TVLMStoredBlob loaded;
  const TVLMStoredBlob* value = entry ? &entry->Value : nullptr;
  if (!value) {
    const TVLMBlobRef ref = TVLMBlobRef::Read(record + field.MemoryOffset());
    if (!ref.Stored()) return {};
    loaded = blobs_.Store().Read(session_, ref);
    value = &loaded;
  }
  TVLMBlobValueStream stream(field, value);
  // The stream's size comes from stored bytes: read in pieces instead of trusting it.
  constexpr int64_t kPiece = 64 * 1024;
  std::vector<uint8_t> bytes;
  for (;;) {
    const size_t have = bytes.size();
    bytes.resize(have + kPiece);
    const int64_t got = stream.Read(bytes.data() + have, kPiece);
    bytes.resize(have + static_cast<size_t>(got > 0 ? got : 0));
    if (got < kPiece) break;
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
