// TVLMBlobManager: what a cursor needs of a table's large values (BLOB, MEMO, WIDEMEMO): a
// stream over a field's value of a record buffer, the written stream's content becoming the
// field's value, and the release of whatever a record buffer keeps. Disk tables keep values on
// pages behind a cache; memory and temporary tables append them to one stream of the table.
//
// REQUIRES: the caller holds the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vlm {

class TVLMBlobValueStream;

class TVLMBlobManager {
 public:
  virtual ~TVLMBlobManager() = default;

  // A stream over the field's value, or over an empty value with `startEmpty` (and for a NULL
  // field).
  virtual std::unique_ptr<TVLMBlobValueStream> OpenStream(int32_t session, int32_t fieldNo,
                                                          uint8_t* record, bool startEmpty) = 0;
  // A stream that is only read: by default OpenStream over the field's value.
  virtual std::unique_ptr<TVLMBlobValueStream> OpenReadStream(int32_t session, int32_t fieldNo,
                                                              uint8_t* record) {
    return OpenStream(session, fieldNo, record, false);
  }
  // Makes `stream`, a stream OpenReadStream made and its reader is done with, show the field's
  // value of `record` instead, reusing its buffers; false when the manager cannot (the stream is
  // then unchanged and OpenReadStream makes a new one).
  virtual bool ReuseReadStream(int32_t /*session*/, int32_t /*fieldNo*/, uint8_t* /*record*/,
                               TVLMBlobValueStream& /*stream*/) {
    return false;
  }
  // The stream's content becomes the field's new value; an empty value makes the field NULL.
  virtual void StoreStream(int32_t fieldNo, uint8_t* record, TVLMBlobValueStream& stream) = 0;
  // The whole uncompressed value (empty for NULL).
  virtual std::vector<uint8_t> ReadValue(int32_t session, int32_t fieldNo, uint8_t* record) = 0;
  // Sets the field's value from uncompressed bytes, compressed by the field's settings.
  virtual void WriteValue(int32_t fieldNo, uint8_t* record, const void* bytes, size_t size) = 0;
  // Frees what the manager keeps for a record buffer (keeping changed values with
  // `keepModified`).
  virtual void FreeRecord(const uint8_t* record, bool keepModified = false) = 0;
};

}  // namespace vlm
