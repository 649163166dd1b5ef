// The stream over one large value (memo or binary field) as the table layer stores it: the
// value's bytes sit in an underlying stream from a start position, either plain (algorithm 0)
// or as a chain of compressed blocks.
//
// Block format, little-endian: a 20-byte header — compressed size (i32), uncompressed size
// (i32), engine checksum of the uncompressed bytes (u32, seed 0), distance to the next header
// (i64, = compressed size + 20) — followed by the compressed bytes. Every block but the last
// holds exactly the block size of uncompressed bytes. Reading decompresses only the blocks it
// touches and checks size and checksum, so damage raises instead of returning wrong bytes.
//
// Writes append: at or beyond the end (a gap is filled with zero bytes); a write before the end
// writes nothing and returns 0. After every change the caller's descriptor holds the new
// uncompressed size and block count.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/streams/memory_manager.h"
#include "engine/streams/stream.h"

namespace vlm {

// What the table layer keeps about one large value.
struct TVLMBLOBDescriptor {
  uint32_t BlockSize = 0;
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;  // of the value's bytes in the underlying stream
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;
};

class TVLMCompressedBLOBStream : public TVLMStream {
 public:
  static constexpr int kBlockHeaderSize = 20;

  // Opens the value described by `descriptor` in `stream` (both must outlive this object), or
  // starts an empty one when `newValue` is set. With `tolerateShortStream`, a stream that ends
  // early shortens the value instead of raising 10081/10082. A compressed value with block
  // size 0 raises 10419.
  TVLMCompressedBLOBStream(TVLMStream& stream, TVLMBLOBDescriptor& descriptor, bool newValue,
                           bool tolerateShortStream);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Positions in the uncompressed value; a position before 0 raises 10094.
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override;
  int64_t Size() override { return uncompressed_; }
  // Cuts or extends (with zero bytes) the value; the position is kept unless it lies beyond
  // the new size.
  void SetSize(int64_t size) override;

  int64_t UncompressedSize() const { return uncompressed_; }
  // The sum of the blocks' compressed sizes (headers not counted); the size for algorithm 0.
  int64_t CompressedSize() const;
  // (1 - compressed / uncompressed) * 100; 0 for an empty value.
  double CompressionRatio() const;
  // The bytes the value takes in the underlying stream, headers included.
  int64_t StoredSize() const { return end_ - start_; }
  int64_t BlockCount() const { return static_cast<int64_t>(blocks_.size()); }

 private:
  struct Block {
    int64_t headerPosition;
    int32_t compressedSize;
    int32_t uncompressedSize;
    uint32_t checksum;
  };

  bool Plain() const { return algorithm_ == 0; }
  int64_t ExpectedBlockLength(size_t index) const;
  void SeekUnderlying(int64_t position, int32_t code);
  // Makes the cache hold block `index`, uncompressed and checked.
  void LoadBlock(size_t index);
  // Compresses `length` bytes and writes header and data at `headerPosition`; the block
  // replaces entry `index`, or is appended when `index` is the block count.
  void WriteBlock(size_t index, int64_t headerPosition, const uint8_t* bytes, int64_t length);
  void Append(const uint8_t* bytes, int64_t count);
  void Extend(int64_t newSize);
  void Cut(int64_t newSize);
  // Trims the underlying stream to the value's end when the value was its last part.
  void TrimTail(bool wasTail);
  void UpdateDescriptor();

  TVLMStream& stream_;
  TVLMBLOBDescriptor& descriptor_;
  uint8_t algorithm_;
  uint8_t mode_;
  int64_t blockSize_;
  int64_t start_;
  int64_t end_;  // first byte after the value in the underlying stream
  int64_t uncompressed_ = 0;
  int64_t compressed_ = 0;  // sum of the blocks' compressed sizes
  int64_t position_ = 0;
  std::vector<Block> blocks_;
  // The last block read or written, uncompressed.
  TVLMMemBlock cache_;
  int64_t cacheIndex_ = -1;
  int64_t cacheLength_ = 0;
};

}  // namespace vlm
