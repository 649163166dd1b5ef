// TVLMBitsArray and TVLMRecordBitmap: which records pass a cursor's conditions. A bit stands for
// one record, addressed by its number in table order (page x R + slot) or, while an index is
// active, by its 1-based position in that index. The bitmap remembers the table's change counter
// at build time; a different counter means it is stale and must be rebuilt before use.
#pragma once

#include <cstdint>
#include <vector>

namespace vlm {

// A growable bit array that keeps the number of set bits.
class TVLMBitsArray {
 public:
  void Resize(int64_t bitCount);
  int64_t Size() const { return size_; }
  int64_t SetCount() const { return setCount_; }
  // Reads outside the array are clear bits; writes outside it grow the array.
  bool Get(int64_t bit) const;
  void Set(int64_t bit, bool value);
  void Clear();
  // Set bits in [0, bit], i.e. the 1-based rank of a set bit.
  int64_t CountUpTo(int64_t bit) const;
  // The bit number of the n-th (1-based) set bit; -1 when there are fewer.
  int64_t NthSet(int64_t n) const;
  // The first set bit after `bit` (from the start when `bit` < 0), or the last one before it
  // (from the end when `bit` >= Size()); -1 when there is none.
  int64_t NextSet(int64_t bit) const;
  int64_t PriorSet(int64_t bit) const;
  // Keeps only the bits also set in `other`.
  void IntersectWith(const TVLMBitsArray& other);

 private:
  std::vector<uint64_t> words_;
  int64_t size_ = 0;
  int64_t setCount_ = 0;
};

class TVLMRecordBitmap {
 public:
  // Starts a build: every bit clear, addressed by index position or by table order.
  void Begin(int64_t bitCount, bool byIndex, int32_t changeCounter);
  void Finish() { built_ = true; }
  void Invalidate() { built_ = false; }
  bool Built() const { return built_; }
  bool ByIndex() const { return byIndex_; }
  bool Stale(int32_t changeCounter) const { return !built_ || changeCounter != changeCounter_; }
  // After a change made through the owning cursor: a table-order bitmap stays current.
  void Touch(int32_t changeCounter) { changeCounter_ = changeCounter; }
  TVLMBitsArray& Bits() { return bits_; }
  const TVLMBitsArray& Bits() const { return bits_; }

 private:
  TVLMBitsArray bits_;
  bool built_ = false;
  bool byIndex_ = false;
  int32_t changeCounter_ = 0;
};

}  // namespace vlm
