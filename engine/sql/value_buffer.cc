// Owned value buffers on the engine's memory manager (see value_buffer.h).
#include "engine/sql/value_buffer.h"

#include <cstring>

#include "engine/streams/memory_manager.h"

namespace vlm {

TVLMValueBuffer::TVLMValueBuffer(int32_t size) {
  if (size > 0) {
    data_ = static_cast<uint8_t*>(VLMGetMem(static_cast<size_t>(size)));
    size_ = size;
  }
}

TVLMValueBuffer::TVLMValueBuffer(const void* data, int32_t size) : TVLMValueBuffer(size) {
  if (size > 0) std::memcpy(data_, data, static_cast<size_t>(size));
}

TVLMValueBuffer::~TVLMValueBuffer() {
  VLMFreeValueBytes(data_);
}

TVLMValueBuffer& TVLMValueBuffer::operator=(TVLMValueBuffer&& other) noexcept {
  if (this != &other) {
    VLMFreeValueBytes(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void VLMFreeValueBytes(uint8_t* data) noexcept {
  if (data == nullptr) return;
  try {
    VLMFreeMem(data);
  } catch (...) {
    // The manager has already quarantined a damaged block; a destructor must not throw.
  }
}

}  // namespace vlm
