// TVLMRecordValueReader: reads the large values (MEMO, WIDEMEMO, BLOB and the like) of a memory
// record. Expressions evaluate records that are not the cursor's current one (filters see each
// candidate), so the reader takes the record it is asked about instead of a cursor position.
//
// TVLMBlobRecordValueReader serves a disk table: a value the record's buffer has in the cache
// (changed and not yet posted) is read from there, any other from its pages, without leaving a
// cache entry behind.
#pragma once

#include <cstdint>
#include <vector>

namespace vlm {

class TVLMBlobManager;
class TVLMDiskBlobManager;
class TVLMFieldDefs;

class TVLMRecordValueReader {
 public:
  virtual ~TVLMRecordValueReader() = default;
  // The whole uncompressed value of large-value field `fieldNo` of `record` (empty for NULL).
  virtual std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) = 0;
};

// REQUIRES: the caller holds the open database's lock while reading (the cursor does while it
// evaluates its conditions).
class TVLMBlobRecordValueReader final : public TVLMRecordValueReader {
 public:
  // `fields` is the table's field list (the records' layout); both must outlive the reader.
  TVLMBlobRecordValueReader(TVLMDiskBlobManager& blobs, const TVLMFieldDefs& fields,
                            int32_t session)
      : blobs_(blobs), fields_(fields), session_(session) {}
  // A field that is not a large value raises kVLMErrGetFieldNo.
  std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) override;

 private:
  TVLMDiskBlobManager& blobs_;
  const TVLMFieldDefs& fields_;
  int32_t session_;
};

// Reads through a table's large-value manager of any kind (memory and temporary tables).
class TVLMManagedRecordValueReader final : public TVLMRecordValueReader {
 public:
  TVLMManagedRecordValueReader(TVLMBlobManager& blobs, const TVLMFieldDefs& fields, int32_t session)
      : blobs_(blobs), fields_(fields), session_(session) {}
  std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) override;

 private:
  TVLMBlobManager& blobs_;
  const TVLMFieldDefs& fields_;
  int32_t session_;
};

}  // namespace vlm
