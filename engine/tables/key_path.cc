// TVLMKeyPath: bounds and consistency of a root-to-entry path.
#include "engine/tables/key_path.h"

#include "engine/file/exception.h"

namespace vlm {

// Raises error 20026 for a malformed path. It is declared [[noreturn]], so Push and Leaf never go
// on past a failed check.
void VLMRaiseInvalidKeyPath() {
  throw EVLMException(20026, "Invalid index key path");
}

// The bound is checked before the increment, so depth_ stays within the 32-slot array and a failed
// push leaves the path unchanged.
void TVLMKeyPath::Push(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
  if (depth_ >= kVLMMaxKeyPathLevels) VLMRaiseInvalidKeyPath();
  levels_[static_cast<size_t>(depth_++)] = {pageNo, entryNo, entryCount};
}

TVLMKeyPathLevel& TVLMKeyPath::Leaf() {
  if (depth_ == 0) VLMRaiseInvalidKeyPath();
  return levels_[static_cast<size_t>(depth_ - 1)];
}

const TVLMKeyPathLevel& TVLMKeyPath::Leaf() const {
  if (depth_ == 0) VLMRaiseInvalidKeyPath();
  return levels_[static_cast<size_t>(depth_ - 1)];
}

// Levels past depth_ are skipped, so slots left behind by Pop, Truncate or Clear never make two
// equal paths differ.
bool TVLMKeyPath::operator==(const TVLMKeyPath& other) const {
  if (depth_ != other.depth_) return false;
  for (int i = 0; i < depth_; ++i) {
    const auto& a = Level(i);
    const auto& b = other.Level(i);
    if (a.PageNo != b.PageNo || a.EntryNo != b.EntryNo || a.EntryCount != b.EntryCount)
      return false;
  }
  return true;
}

}  // namespace vlm
