// TVLMJoinKeyTable: the rows of a join's build side by the bytes of their key. Keys live in one
// buffer and are found through open addressing on their hashes; rows sharing a key are chained
// in the order they were added, so a probe yields its matches in row order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

class TVLMJoinKeyTable {
 public:
  TVLMJoinKeyTable() = default;
  TVLMJoinKeyTable(const TVLMJoinKeyTable&) = delete;
  TVLMJoinKeyTable& operator=(const TVLMJoinKeyTable&) = delete;
  ~TVLMJoinKeyTable();

  // Room for this many rows without rehashing.
  void Reserve(int64_t rows);
  // Rows (>= 0) must be added in increasing order.
  void Add(std::string_view key, int64_t row);
  // The first row added with the key; -1 when none.
  int64_t Find(std::string_view key) const;
  // The row added after `row` with the same key; -1 after the last.
  int64_t Next(int64_t row) const {
    return row >= 0 && static_cast<size_t>(row) < next_.size() ? next_[static_cast<size_t>(row)]
                                                               : -1;
  }
  int64_t KeyCount() const { return keys_; }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    size_t Offset = 0;
    size_t Length = 0;
    int64_t First = -1;  // -1: the slot is free
    int64_t Last = -1;
  };
  size_t Locate(uint64_t hash, std::string_view key) const;
  void Grow(size_t slots);

  std::vector<TSlot> slots_;
  std::string bytes_;
  std::vector<int64_t> next_;
  int64_t keys_ = 0;
};

}  // namespace vlm
