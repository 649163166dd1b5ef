// A cursor's stream over a large value: read-only streams refuse every change.
#include "engine/tables/local_blob_stream.h"

#include "engine/file/exception.h"

namespace vlm {

int64_t TVLMLocalBLOBStream::Write(const void* buffer, int64_t count) {
  if (!Writable()) throw EVLMException(10115, "Cannot write to read only stream");
  modified_ = true;
  return value_->Write(buffer, count);
}

void TVLMLocalBLOBStream::SetSize(int64_t size) {
  if (!Writable()) throw EVLMException(10116, "Cannot write to read only stream");
  modified_ = true;
  value_->SetSize(size);
}

}  // namespace vlm
