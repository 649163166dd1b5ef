// Bit arrays with a running count of set bits, and the record bitmap of a cursor.
#include "engine/tables/record_bitmap.h"

#include <bit>
#include <cstddef>

namespace vlm {

// Shrinking first scans the bits being dropped and takes each set one off setCount_, while Get()
// can still reach them; resizing the words first would lose them. A negative size becomes an empty
// array.
void TVLMBitsArray::Resize(int64_t bitCount) {
  if (bitCount < 0) bitCount = 0;
  if (bitCount < size_) {
    // Dropped bits leave the count.
    for (int64_t bit = bitCount; bit < size_; ++bit)
      if (Get(bit)) --setCount_;
  }
  // Words hold 64 bits each, rounded up: 70 bits need (70 + 63) / 64 = 2 words. Words added by
  // growing are zero.
  words_.resize(static_cast<size_t>((bitCount + 63) / 64), 0);
  // Clears the bits at and above bitCount in the last word (70 % 64 = 6 keeps mask 0x3F), so a
  // later grow exposes only clear bits and popcounts agree with setCount_.
  if (bitCount % 64 != 0 && !words_.empty()) words_.back() &= (uint64_t{1} << (bitCount % 64)) - 1;
  size_ = bitCount;
}

bool TVLMBitsArray::Get(int64_t bit) const {
  if (bit < 0 || bit >= size_) return false;
  return (words_[static_cast<size_t>(bit / 64)] >> (bit % 64)) & 1;
}

// Clearing a bit beyond the end is a no-op, while setting one grows the array to bit + 1.
// setCount_ changes only when the bit actually flips, so setting a bit twice counts it once.
void TVLMBitsArray::Set(int64_t bit, bool value) {
  if (bit < 0) return;
  if (bit >= size_) {
    if (!value) return;
    Resize(bit + 1);
  }
  uint64_t& word = words_[static_cast<size_t>(bit / 64)];
  const uint64_t mask = uint64_t{1} << (bit % 64);
  const bool was = (word & mask) != 0;
  if (was == value) return;
  if (value) {
    word |= mask;
    ++setCount_;
  } else {
    word &= ~mask;
    --setCount_;
  }
}

// Keeps the size; only the bits and the count go to zero.
void TVLMBitsArray::Clear() {
  for (uint64_t& word : words_) word = 0;
  setCount_ = 0;
}

// A bit past the end is clamped to the last bit. Whole words before the bit's word are popcounted,
// then its own word is masked to bits 0..shift; for bit 70 that is word 1 with mask 0x7F. Shift 63
// is handled apart because 1 << 64 is undefined.
int64_t TVLMBitsArray::CountUpTo(int64_t bit) const {
  if (bit < 0) return 0;
  if (bit >= size_) bit = size_ - 1;
  int64_t count = 0;
  const size_t lastWord = static_cast<size_t>(bit / 64);
  for (size_t i = 0; i < lastWord; ++i) count += std::popcount(words_[i]);
  const int shift = static_cast<int>(bit % 64);
  const uint64_t mask = shift == 63 ? ~uint64_t{0} : (uint64_t{1} << (shift + 1)) - 1;
  return count + std::popcount(words_[lastWord] & mask);
}

// Skips whole words by their popcount, then clears the lowest set bit n - 1 times and takes the
// trailing zero count. For n = 3 and word 0b10110, two clears leave 0b10000, giving bit 4.
int64_t TVLMBitsArray::NthSet(int64_t n) const {
  if (n < 1 || n > setCount_) return -1;
  for (size_t i = 0; i < words_.size(); ++i) {
    const int bits = std::popcount(words_[i]);
    if (n > bits) {
      n -= bits;
      continue;
    }
    uint64_t word = words_[i];
    for (int64_t k = 1; k < n; ++k) word &= word - 1;
    return static_cast<int64_t>(i) * 64 + std::countr_zero(word);
  }
  return -1;
}

// The search starts at bit + 1, and the first word is masked from that position up. For bit 5 the
// mask is ~0 << 6.
int64_t TVLMBitsArray::NextSet(int64_t bit) const {
  int64_t from = bit < 0 ? 0 : bit + 1;
  if (from >= size_) return -1;
  size_t i = static_cast<size_t>(from / 64);
  uint64_t word = words_[i] & (~uint64_t{0} << (from % 64));
  for (;;) {
    if (word != 0) return static_cast<int64_t>(i) * 64 + std::countr_zero(word);
    if (++i >= words_.size()) return -1;
    word = words_[i];
  }
}

// Starts at bit - 1, or at the last bit when bit is past the end, and masks the first word to bits
// 0..shift. The highest set bit of a word is 63 minus its leading zero count.
int64_t TVLMBitsArray::PriorSet(int64_t bit) const {
  int64_t from = bit >= size_ ? size_ - 1 : bit - 1;
  if (from < 0) return -1;
  size_t i = static_cast<size_t>(from / 64);
  const int shift = static_cast<int>(from % 64);
  uint64_t word = words_[i] & (shift == 63 ? ~uint64_t{0} : (uint64_t{1} << (shift + 1)) - 1);
  for (;;) {
    if (word != 0) return static_cast<int64_t>(i) * 64 + 63 - std::countl_zero(word);
    if (i == 0) return -1;
    word = words_[--i];
  }
}

// Words past the end of `other` count as zero. The set count is rebuilt from scratch.
void TVLMBitsArray::IntersectWith(const TVLMBitsArray& other) {
  setCount_ = 0;
  for (size_t i = 0; i < words_.size(); ++i) {
    words_[i] &= i < other.words_.size() ? other.words_[i] : 0;
    setCount_ += std::popcount(words_[i]);
  }
}

// Resizing to 0 first makes the grow that follows yield all-clear bits, since Resize keeps bits
// that remain in range. The bitmap stays unbuilt until Finish().
void TVLMRecordBitmap::Begin(int64_t bitCount, bool byIndex, int32_t changeCounter) {
  bits_.Resize(0);
  bits_.Resize(bitCount);
  byIndex_ = byIndex;
  changeCounter_ = changeCounter;
  built_ = false;
}

}  // namespace vlm
