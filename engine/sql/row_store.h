// TVLMRowStore: the fixed-length records of a materialised SELECT result or intermediate. Rows
// sit in chunks of about 32 KB; while the store stays within its memory limit every chunk is
// in memory, beyond it the least recently used chunks move to an encrypted scratch file
// (TVLMTempFile) and come back when a row of theirs is asked for. So a result of any size costs
// at most the limit in memory, and reading row n stays a lookup of its chunk.
//
// A pointer handed out by Row() or Append() stays valid until another chunk is brought back
// into memory; rows of the two chunks used last are never moved out by the next call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vlm {

class TVLMTempFile;

class TVLMRowStore {
 public:
  TVLMRowStore();
  explicit TVLMRowStore(int32_t recordLength);
  ~TVLMRowStore();
  TVLMRowStore(TVLMRowStore&&) noexcept;
  TVLMRowStore& operator=(TVLMRowStore&&) noexcept;

  // The bytes kept in memory per store; 0 restores the default (a tenth of the memory the
  // memory manager reports as available). Stores made later use the new figure.
  static void SetMemoryLimit(int64_t bytes);
  static int64_t MemoryLimit();

  int32_t RecordLength() const { return length_; }
  int64_t Count() const { return count_; }
  // A new, uninitialised row at the end.
  uint8_t* Append();
  void RemoveLast() {
    if (count_ > 0) --count_;
  }
  // Row `row` (0 <= row < Count()); `forWrite` marks its chunk changed.
  uint8_t* Row(int64_t row, bool forWrite);
  // Row `row` when its chunk is in memory, else null; changes nothing (for prefetching).
  const uint8_t* Peek(int64_t row) const {
    const TChunk& chunk = chunks_[static_cast<size_t>(row / chunkRows_)];
    return chunk.Data ? chunk.Data.get() + (row % chunkRows_) * length_ : nullptr;
  }
  void Reserve(int64_t rows);
  // Whether chunks were ever written to the scratch file.
  bool Spilled() const { return file_ != nullptr; }

 private:
  struct TChunk {
    std::unique_ptr<uint8_t[]> Data;  // null while the chunk lives only in the file
    uint64_t LastUse = 0;
    bool Dirty = false;   // memory differs from the file's copy
    bool InFile = false;  // the file holds a copy
  };
  uint8_t* Chunk(size_t chunk, bool forWrite);
  // Frees a chunk's memory (writing it out first when needed) and returns the buffer.
  std::unique_ptr<uint8_t[]> Evict(size_t except);
  int64_t ChunkBytes() const { return chunkRows_ * length_; }
  // Hands the chunks' buffers back for reuse.
  void ReleaseChunks();

  int32_t length_ = 0;
  int64_t chunkRows_ = 1;
  int64_t allocated_ = 0;  // bytes of a chunk's buffer (at least ChunkBytes())
  int64_t count_ = 0;
  int64_t resident_ = 0;
  int64_t maxResident_ = 0;
  uint64_t clock_ = 0;
  std::vector<TChunk> chunks_;
  std::unique_ptr<TVLMTempFile> file_;
};

}  // namespace vlm
