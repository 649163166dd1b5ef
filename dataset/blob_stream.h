// TVLMBLOBStream: a stream (read, write, seek, size) over one BLOB or memo field of the
// dataset's active record. A write-mode stream starts empty; closing a stream that wrote marks
// the field modified and tells the data-bound controls that the field changed.
#pragma once

#include <cstdint>

#include "dataset/data_set.h"
#include "engine/streams/stream.h"

namespace vlm {

class TVLMBLOBStream final : public TVLMStream {
 public:
  // Writing modes need the dataset in Edit or Insert and not read-only (10107).
  TVLMBLOBStream(TVLMField& field, TVLMBlobStreamMode mode);
  ~TVLMBLOBStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  // Hands written content to the record; the stream reads nothing afterwards.
  void Close();

 private:
  TVLMField& field_;
  TVLMBlobStreamMode mode_;
  TVLMStream* stream_ = nullptr;
  bool written_ = false;
};

}  // namespace vlm
