// A stream over one block of the engine's memory manager.
//
// Growing beyond the capacity makes the capacity twice the size asked for (or, with a growth
// step, the size rounded up to the step), so appending costs amortised constant time. Setting
// the size to 0 frees the block. The memory manager's limit applies (30004).
#pragma once

#include <cstdint>

#include "engine/streams/memory_manager.h"
#include "engine/streams/stream.h"

namespace vlm {

class TVLMMemoryStream : public TVLMStream {
 public:
  // `growthStep` 0 doubles on growth; otherwise capacities are multiples of it.
  explicit TVLMMemoryStream(uint32_t growthStep = 0, uint32_t blockSize = kDefaultBlockSize);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  // Keeps the position unless it lies beyond the new size.
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return block_.Data(); }
  int64_t Capacity() const { return static_cast<int64_t>(block_.Size()); }

 private:
  // Makes the capacity at least `size` bytes; new bytes up to `size` are zero.
  void Reserve(int64_t size);

  TVLMMemBlock block_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  uint32_t growthStep_;
};

}  // namespace vlm
