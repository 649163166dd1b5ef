// TVLMKeyPath: the way from a B-tree's root to one entry, root first: for each level the page,
// the entry taken on it and how many entries the page held when it was read. At most 32 levels;
// a deeper tree can only be a damaged one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vlm {

inline constexpr int kVLMMaxKeyPathLevels = 32;

struct TVLMKeyPathLevel {
  int32_t PageNo = -1;
  int32_t EntryNo = -1;
  int32_t EntryCount = 0;
};

class TVLMKeyPath {
 public:
  void Clear() { depth_ = 0; }
  bool Empty() const { return depth_ == 0; }
  int Depth() const { return depth_; }
  // Adds a level below the last one; "Invalid index key path" past 32 levels.
  void Push(int32_t pageNo, int32_t entryNo, int32_t entryCount);
  void Pop() {
    if (depth_ > 0) --depth_;
  }
  // Keeps the first `depth` levels.
  void Truncate(int depth) {
    if (depth < depth_) depth_ = depth < 0 ? 0 : depth;
  }
  TVLMKeyPathLevel& Level(int i) { return levels_[static_cast<size_t>(i)]; }
  const TVLMKeyPathLevel& Level(int i) const { return levels_[static_cast<size_t>(i)]; }
  // The leaf level (the last one); "Invalid index key path" when the path is empty.
  TVLMKeyPathLevel& Leaf();
  const TVLMKeyPathLevel& Leaf() const;
  bool Contains(int32_t pageNo) const {
    for (int i = 0; i < depth_; ++i)
      if (levels_[static_cast<size_t>(i)].PageNo == pageNo) return true;
    return false;
  }
  bool operator==(const TVLMKeyPath& other) const;

 private:
  std::array<TVLMKeyPathLevel, kVLMMaxKeyPathLevels> levels_{};
  int depth_ = 0;
};

[[noreturn]] void VLMRaiseInvalidKeyPath();

}  // namespace vlm
