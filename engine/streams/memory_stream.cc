// A stream over one memory-manager block.
#include "engine/streams/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vlm {

TVLMMemoryStream::TVLMMemoryStream(uint32_t growthStep, uint32_t blockSize)
    : TVLMStream(blockSize), growthStep_(growthStep) {}

void TVLMMemoryStream::Reserve(int64_t size) {
  if (size <= Capacity()) return;
  // Without a growth step the capacity doubles the request (100 gives 200); with step 64, 100 is
  // rounded up to 128.
  int64_t capacity =
      growthStep_ == 0 ? 2 * size : (size + growthStep_ - 1) / growthStep_ * growthStep_;
  block_.Resize(static_cast<size_t>(capacity));
}

int64_t TVLMMemoryStream::Read(void* buffer, int64_t count) {
  // The position can lie beyond the size after a Seek, so this yields 0 rather than reading past
  // the data.
  if (count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, block_.Data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TVLMMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  if (end > size_) {
    // Reserve runs before the gap is filled, since that memset also writes into bytes beyond the
    // old capacity.
    Reserve(end);
    // A write beyond the end leaves no stale bytes in the gap.
    if (position_ > size_)
      std::memset(block_.Data() + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(block_.Data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TVLMMemoryStream::Seek(int64_t offset, TVLMSeekOrigin origin) {
  int64_t base = origin == TVLMSeekOrigin::kBeginning ? 0
                 : origin == TVLMSeekOrigin::kCurrent ? position_
                                                      : size_;
  int64_t target = base + offset;
  // A negative target is refused and the position stays. A target past the end is accepted, and
  // the next Write zero-fills the gap.
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

void TVLMMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  if (size == 0) {
    block_.Reset();
  } else if (size > size_) {
    Reserve(size);
    // This zeroes the new tail because bytes left over from an earlier, larger size can still sit
    // in the block.
    std::memset(block_.Data() + size_, 0, static_cast<size_t>(size - size_));
  }
  size_ = size;
  if (position_ > size_) position_ = size_;
}

}  // namespace vlm
