// TVLMTemporaryBlobManager: the large values of a temporary or memory table. Each value written
// is appended to one stream of the table: a 20-byte header (block count, 32-bit; uncompressed
// length and stored length, 64-bit each) and the bytes the compressed value stream produced
// for the field's settings. The record's slot holds the header's 64-bit position in its first
// eight bytes (the next two are 0); whether a value is there is told by the field's null bit
// alone. Space is never reused: a value written again is a new copy.
//
// The stream is memory for tables kept in memory; for the others it moves to an encrypted
// temporary file once it would pass 1 MB.
//
// REQUIRES: the caller holds the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tables/blob_manager.h"
#include "engine/tables/field_def.h"
#include "engine/tables/temp_file.h"

namespace vlm {

class TVLMTemporaryBlobManager final : public TVLMBlobManager {
 public:
  static constexpr int64_t kHeaderSize = 20;
  static constexpr int64_t kMemoryLimit = 1048576;

  // `fields` must outlive the manager.
  TVLMTemporaryBlobManager(const TVLMFieldDefs& fields, bool keepInMemory);
  ~TVLMTemporaryBlobManager() override;

  std::unique_ptr<TVLMBlobValueStream> OpenStream(int32_t session, int32_t fieldNo, uint8_t* record,
                                                  bool startEmpty) override;
  void StoreStream(int32_t fieldNo, uint8_t* record, TVLMBlobValueStream& stream) override;
  std::vector<uint8_t> ReadValue(int32_t session, int32_t fieldNo, uint8_t* record) override;
  void WriteValue(int32_t fieldNo, uint8_t* record, const void* bytes, size_t size) override;
  // Nothing is kept per record buffer.
  void FreeRecord(const uint8_t*, bool = false) override {}

  // Bytes in the table's stream, and whether it moved to a file.
  int64_t StreamSize() const { return size_; }
  bool InFile() const { return file_ != nullptr; }
  // Forgets every value (the table was emptied).
  void Clear();

 private:
  const TVLMFieldDef& BlobField(int32_t fieldNo) const;
  int64_t Append(const void* bytes, int64_t count);
  void ReadAt(int64_t position, void* bytes, int64_t count);

  const TVLMFieldDefs& fields_;
  bool keepInMemory_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<TVLMTempFile> file_;
  int64_t size_ = 0;
};

}  // namespace vlm
