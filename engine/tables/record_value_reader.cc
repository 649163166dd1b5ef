// Reading the large values of a disk table's memory records for expressions.
#include "engine/tables/record_value_reader.h"

#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/record_layout.h"

namespace vlm {

std::vector<uint8_t> TVLMBlobRecordValueReader::ReadLargeValue(int32_t fieldNo,
                                                               const uint8_t* record) {
  if (record == nullptr || VLMIsFieldNull(record, fieldNo)) return {};
  // The manager's lookups take a mutable record; reading changes neither record nor cache.
  uint8_t* bytes = const_cast<uint8_t*>(record);
  return blobs_.ReadValue(session_, fieldNo, bytes);
}

}  // namespace vlm
