// An owned byte buffer of a value, taken from the engine's memory manager.
//
// Conversions build their result in one of these and hand it to the value only when they
// succeeded, so a failed conversion never leaves a value half-changed. An empty buffer means
// "no data" (empty text converts to Null).
#pragma once

#include <cstdint>
#include <utility>

namespace vlm {

class TVLMValueBuffer {
 public:
  TVLMValueBuffer() = default;
  // Allocates `size` bytes (contents undefined); size 0 gives an empty buffer.
  explicit TVLMValueBuffer(int32_t size);
  TVLMValueBuffer(const void* data, int32_t size);  // a copy of the bytes
  ~TVLMValueBuffer();
  TVLMValueBuffer(TVLMValueBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  TVLMValueBuffer& operator=(TVLMValueBuffer&& other) noexcept;
  TVLMValueBuffer(const TVLMValueBuffer&) = delete;
  TVLMValueBuffer& operator=(const TVLMValueBuffer&) = delete;

  uint8_t* Data() const { return data_; }
  int32_t Size() const { return size_; }
  bool Empty() const { return data_ == nullptr; }
  // Gives up ownership; the caller frees with VLMFreeValueBytes.
  uint8_t* Release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
};

// Frees bytes from TVLMValueBuffer::Release; never throws (a damaged block is kept by the
// memory manager and reported there).
void VLMFreeValueBytes(uint8_t* data) noexcept;

}  // namespace vlm
