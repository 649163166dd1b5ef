// TVLMLocalBLOBStream: a cursor's stream over one large-value field of its current record. Read
// streams refuse writes; write and read-write streams hand their content to the table's large
// values when the cursor closes them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/streams/stream.h"
#include "engine/tables/disk_blob_manager.h"

namespace vlm {

enum class TVLMBlobOpenMode : uint8_t { Write = 0, Read = 1, ReadWrite = 2 };

class TVLMLocalBLOBStream final : public TVLMStream {
 public:
  TVLMLocalBLOBStream(int32_t fieldNo, TVLMBlobOpenMode mode,
                      std::unique_ptr<TVLMBlobValueStream> value)
      : fieldNo_(fieldNo), mode_(mode), value_(std::move(value)) {}

  int32_t FieldNo() const { return fieldNo_; }
  TVLMBlobOpenMode Mode() const { return mode_; }
  bool Writable() const { return mode_ != TVLMBlobOpenMode::Read; }
  bool Modified() const { return modified_; }
  TVLMBlobValueStream& Value() { return *value_; }
  // A read stream taken up again for another field once its value shows another value.
  void Reopen(int32_t fieldNo) {
    fieldNo_ = fieldNo;
    modified_ = false;
  }

  int64_t Read(void* buffer, int64_t count) override { return value_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override {
    return value_->Seek(offset, origin);
  }
  int64_t Size() override { return value_->Size(); }
  void SetSize(int64_t size) override;

 private:
  int32_t fieldNo_;
  TVLMBlobOpenMode mode_;
  bool modified_ = false;
  std::unique_ptr<TVLMBlobValueStream> value_;
};

}  // namespace vlm
