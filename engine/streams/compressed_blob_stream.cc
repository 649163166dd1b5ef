// The stream over one large value, plain or in compressed blocks.
#include "engine/streams/compressed_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "crypto/engine_checksum.h"
#include "engine/file/exception.h"
#include "engine/streams/compression.h"

namespace vlm {
namespace {

constexpr const char* kSeekFailed = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* kTooSmall = "Stream size = %d too small. Should be at least = %d";
constexpr const char* kReadFailed =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteFailed =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* kInvalidSize = "Invalid stream size = %d. Should be = %d";

// Little-endian writer for the low `bytes` bytes of v; GetLE reads them back, so 0x01020304 is
// stored as 04 03 02 01 and returns unchanged.
void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Builds the block index by walking headers from StartPosition; a new value only writes its empty
// state into the descriptor, and tolerateShortStream shrinks a value that runs past the stream end
// instead of failing.
TVLMCompressedBLOBStream::TVLMCompressedBLOBStream(TVLMStream& stream,
                                                   TVLMBLOBDescriptor& descriptor, bool newValue,
                                                   bool tolerateShortStream)
    : stream_(stream),
      descriptor_(descriptor),
      algorithm_(descriptor.CompressionAlgorithm),
      mode_(descriptor.CompressionMode),
      blockSize_(descriptor.BlockSize),
      start_(descriptor.StartPosition),
      end_(descriptor.StartPosition) {
  // Compressed reads and cuts divide positions by blockSize_, so zero is rejected before any of
  // them can run.
  if (!Plain() && blockSize_ == 0)
    throw EVLMException(10419, "Stream block size = 0 is not allowed", {});
  SeekUnderlying(start_, 10103);
  int64_t streamSize = stream_.Size();
  if (newValue) {
    UpdateDescriptor();
    return;
  }
  if (Plain()) {
    uncompressed_ = std::max<int64_t>(0, descriptor.UncompressedSize);
    // With start 100, a stored size of 50 and a stream of 130 bytes, a tolerant open keeps 30
    // bytes; otherwise it throws.
    if (streamSize - start_ < uncompressed_) {
      if (!tolerateShortStream)
        throw EVLMException(10081, kTooSmall, {streamSize, start_ + uncompressed_});
      uncompressed_ = std::max<int64_t>(0, streamSize - start_);
    }
    end_ = start_ + uncompressed_;
    return;
  }
  int64_t position = start_;
  for (int64_t i = 0; i < descriptor.BlockCount; ++i) {
    if (position + kBlockHeaderSize > streamSize) {
      if (!tolerateShortStream)
        throw EVLMException(10082, kTooSmall, {streamSize, position + kBlockHeaderSize});
      // Lowering BlockCount makes the descriptor match the blocks actually found.
      descriptor_.BlockCount = i;
      break;
    }
    // The header holds compressed size, uncompressed size and checksum, four bytes each, then an
    // eight-byte distance to the next header, all little-endian.
    uint8_t header[kBlockHeaderSize];
    if (stream_.Read(header, kBlockHeaderSize) != kBlockHeaderSize)
      throw EVLMException(10082, kTooSmall, {streamSize, position + kBlockHeaderSize});
    Block block;
    block.headerPosition = position;
    block.compressedSize = static_cast<int32_t>(GetLE(header, 4));
    block.uncompressedSize = static_cast<int32_t>(GetLE(header + 4, 4));
    block.checksum = static_cast<uint32_t>(GetLE(header + 8, 4));
    int64_t distance = static_cast<int64_t>(GetLE(header + 12, 8));
    // A distance that does not match the block is a damaged header: never follow it.
    if (block.compressedSize < 0 || block.uncompressedSize < 0 ||
        distance != int64_t{block.compressedSize} + kBlockHeaderSize)
      throw EVLMException(10083, kSeekFailed, {position + distance, position, streamSize});
    blocks_.push_back(block);
    compressed_ += block.compressedSize;
    uncompressed_ += block.uncompressedSize;
    // The next header starts right after this block's compressed data; end_ becomes the end of the
    // last block read.
    position += distance;
    SeekUnderlying(position, 10083);
  }
  end_ = position;
}

void TVLMCompressedBLOBStream::SeekUnderlying(int64_t position, int32_t code) {
  if (stream_.Seek(position, TVLMSeekOrigin::kBeginning) != position)
    throw EVLMException(code, kSeekFailed, {position, stream_.Position(), stream_.Size()});
}

void TVLMCompressedBLOBStream::UpdateDescriptor() {
  // Only size and block count are written back, and callers see them after Write, SetSize and
  // opening a new value.
  descriptor_.UncompressedSize = uncompressed_;
  descriptor_.BlockCount = static_cast<int64_t>(blocks_.size());
}

int64_t TVLMCompressedBLOBStream::CompressedSize() const {
  return Plain() ? uncompressed_ : compressed_;
}

double TVLMCompressedBLOBStream::CompressionRatio() const {
  // 1000 bytes stored in 250 give 75.0; a plain value's compressed size equals its size, so it
  // always gives 0.
  if (uncompressed_ == 0) return 0.0;
  return (1.0 - static_cast<double>(CompressedSize()) / static_cast<double>(uncompressed_)) * 100.0;
}

int64_t TVLMCompressedBLOBStream::ExpectedBlockLength(size_t index) const {
  // Every block but the last holds exactly blockSize_ bytes: 10,000 bytes in blocks of 4,096 make
  // three blocks, the last expecting 10,000 - 8,192 = 1,808.
  if (index + 1 < blocks_.size()) return blockSize_;
  return uncompressed_ - static_cast<int64_t>(index) * blockSize_;
}

void TVLMCompressedBLOBStream::LoadBlock(size_t index) {
  // One-block cache keyed by cacheIndex_; a hit returns at once, so any code that changes cache_
  // must reset cacheIndex_ first.
  if (cacheIndex_ == static_cast<int64_t>(index)) return;
  const Block& block = blocks_[index];
  int64_t expected = ExpectedBlockLength(index);
  if (block.uncompressedSize != expected)
    throw EVLMException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {expected, block.uncompressedSize});
  int64_t dataPosition = block.headerPosition + kBlockHeaderSize;
  SeekUnderlying(dataPosition, 10080);
  TVLMMemBlock packed(static_cast<size_t>(block.compressedSize));
  int64_t got = block.compressedSize == 0 ? 0 : stream_.Read(packed.Data(), block.compressedSize);
  if (got != block.compressedSize)
    throw EVLMException(10086, kReadFailed,
                        {dataPosition, stream_.Size(), block.compressedSize, got});
  TVLMMemBlock plain;
  size_t plainSize = 0;
  // Set to -1 before decoding so that a throw below leaves no block marked as cached.
  cacheIndex_ = -1;
  if (!DecompressBuffer(algorithm_, packed.Data(), packed.Size(),
                        static_cast<size_t>(block.uncompressedSize), plain, plainSize))
    throw EVLMException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {algorithm_, block.compressedSize, block.uncompressedSize});
  if (static_cast<int64_t>(plainSize) != block.uncompressedSize)
    throw EVLMException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {plainSize, block.uncompressedSize});
  // The checksum covers the decompressed bytes, matching WriteBlock, which checksums its input
  // before compression.
  uint32_t checksum = EngineChecksum(0, plain.Data(), plainSize);
  if (checksum != block.checksum)
    throw EVLMException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {checksum, block.checksum});
  cache_ = std::move(plain);
  cacheIndex_ = static_cast<int64_t>(index);
  cacheLength_ = static_cast<int64_t>(plainSize);
}

int64_t TVLMCompressedBLOBStream::Read(void* buffer, int64_t count) {
  // Reads end at the value's size: a longer count returns fewer bytes, and a position at or past
  // the end returns 0.
  if (count <= 0 || position_ >= uncompressed_) return 0;
  int64_t n = std::min(count, uncompressed_ - position_);
  auto* out = static_cast<uint8_t*>(buffer);
  if (Plain()) {
    SeekUnderlying(start_ + position_, 10079);
    if (stream_.Read(out, n) != n)
      throw EVLMException(10090, "Cannot read from stream. ReadSize = %d", {n});
    position_ += n;
    return n;
  }
  int64_t done = 0;
  while (done < n) {
    // With blocks of 4,096, position 5,000 lies in block 1 at offset 904.
    size_t index = static_cast<size_t>(position_ / blockSize_);
    int64_t offset = position_ % blockSize_;
    if (index >= blocks_.size())
      throw EVLMException(10090, "Cannot read from stream. ReadSize = %d", {n});
    LoadBlock(index);
    int64_t piece = std::min(cacheLength_ - offset, n - done);
    if (piece <= 0) throw EVLMException(10090, "Cannot read from stream. ReadSize = %d", {n});
    std::memcpy(out + done, cache_.Data() + offset, static_cast<size_t>(piece));
    done += piece;
    position_ += piece;
  }
  return n;
}

void TVLMCompressedBLOBStream::WriteBlock(size_t index, int64_t headerPosition,
                                          const uint8_t* bytes, int64_t length) {
  TVLMMemBlock packed;
  size_t packedSize = 0;
  // The limit keeps compressed size plus header within int32, because both are stored in 32-bit
  // fields.
  if (!CompressBuffer(algorithm_, mode_, bytes, static_cast<size_t>(length), packed, packedSize) ||
      packedSize > 0x7FFFFFFF - kBlockHeaderSize)
    throw EVLMException(
        10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
        {algorithm_, mode_, length, packedSize});
  Block block;
  block.headerPosition = headerPosition;
  block.compressedSize = static_cast<int32_t>(packedSize);
  block.uncompressedSize = static_cast<int32_t>(length);
  block.checksum = EngineChecksum(0, bytes, static_cast<size_t>(length));
  uint8_t header[kBlockHeaderSize];
  PutLE(header, static_cast<uint32_t>(block.compressedSize), 4);
  PutLE(header + 4, static_cast<uint32_t>(block.uncompressedSize), 4);
  PutLE(header + 8, block.checksum, 4);
  PutLE(header + 12, static_cast<uint64_t>(int64_t{block.compressedSize} + kBlockHeaderSize), 8);

  SeekUnderlying(headerPosition, 10099);
  int64_t put = stream_.Write(header, kBlockHeaderSize);
  if (put != kBlockHeaderSize)
    throw EVLMException(10100, kWriteFailed,
                        {headerPosition, stream_.Size(), kBlockHeaderSize, put});
  put = stream_.Write(packed.Data(), static_cast<int64_t>(packedSize));
  if (put != static_cast<int64_t>(packedSize))
    throw EVLMException(10101, kWriteFailed,
                        {headerPosition + kBlockHeaderSize, stream_.Size(), packedSize, put});

  // Replacing a block removes its old compressed size from the total before the new one is added.
  if (index < blocks_.size()) {
    compressed_ -= blocks_[index].compressedSize;
    blocks_[index] = block;
  } else {
    blocks_.push_back(block);
  }
  compressed_ += block.compressedSize;
  // Only the last block is rewritten or appended in this file, so this block's end is also the
  // value's end.
  end_ = headerPosition + kBlockHeaderSize + block.compressedSize;
}

void TVLMCompressedBLOBStream::Append(const uint8_t* bytes, int64_t count) {
  while (count > 0) {
    // New bytes first top up a short last block until it holds blockSize_, then start new blocks
    // at end_.
    if (!blocks_.empty() && blocks_.back().uncompressedSize < blockSize_) {
      // Fill up the last block: decompress it (or take it from the cache), add the new bytes,
      // compress it again and write it over its old place.
      size_t last = blocks_.size() - 1;
      LoadBlock(last);
      // A last block holding 3,000 of 4,096 bytes takes at most 1,096 more.
      int64_t take = std::min(count, blockSize_ - cacheLength_);
      if (static_cast<int64_t>(cache_.Size()) < cacheLength_ + take)
        cache_.Resize(static_cast<size_t>(blockSize_));
      std::memcpy(cache_.Data() + cacheLength_, bytes, static_cast<size_t>(take));
      cacheIndex_ = -1;  // stale until the block is written
      WriteBlock(last, blocks_[last].headerPosition, cache_.Data(), cacheLength_ + take);
      // cache_ now holds the rewritten block, so it is marked valid again.
      cacheLength_ += take;
      cacheIndex_ = static_cast<int64_t>(last);
      uncompressed_ += take;
      bytes += take;
      count -= take;
      continue;
    }
    int64_t piece = std::min(count, blockSize_);
    WriteBlock(blocks_.size(), end_, bytes, piece);
    uncompressed_ += piece;
    if (piece < blockSize_) {
      // Keep the partial last block at hand for the next append.
      if (static_cast<int64_t>(cache_.Size()) < blockSize_)
        cache_.Resize(static_cast<size_t>(blockSize_));
      std::memcpy(cache_.Data(), bytes, static_cast<size_t>(piece));
      cacheIndex_ = static_cast<int64_t>(blocks_.size() - 1);
      cacheLength_ = piece;
    }
    bytes += piece;
    count -= piece;
  }
}

void TVLMCompressedBLOBStream::TrimTail(bool wasTail) {
  // The underlying stream is shrunk only if the value ended at its end before the change;
  // otherwise bytes after the value are left alone.
  if (wasTail && stream_.Size() > end_) stream_.SetSize(end_);
}

// Extends the value with zero bytes up to `newSize`.
void TVLMCompressedBLOBStream::Extend(int64_t newSize) {
  int64_t extension = newSize - uncompressed_;
  // Only growth is accepted; equal or smaller sizes throw.
  if (extension <= 0)
    throw EVLMException(
        10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
        {newSize, uncompressed_, extension});
  int64_t pieceSize = Plain() ? int64_t{BlockSize()} : blockSize_;
  // One zero buffer, at most one piece long, is reused: extending by 10,000 with 4,096-byte pieces
  // writes 4,096, 4,096, then 1,808.
  TVLMMemBlock zeros(static_cast<size_t>(std::min(pieceSize, extension)));
  std::memset(zeros.Data(), 0, zeros.Size());
  while (extension > 0) {
    int64_t piece = std::min<int64_t>(static_cast<int64_t>(zeros.Size()), extension);
    if (Plain()) {
      SeekUnderlying(end_, 10102);
      if (stream_.Write(zeros.Data(), piece) != piece)
        throw EVLMException(10095, "Error writing to stream", {});
      uncompressed_ += piece;
      end_ += piece;
    } else {
      Append(zeros.Data(), piece);
    }
    extension -= piece;
  }
}

int64_t TVLMCompressedBLOBStream::Write(const void* buffer, int64_t count) {
  // Writes only append: a position inside the value returns 0, and a position past the end is
  // first filled with zeros.
  if (count <= 0 || position_ < uncompressed_) return 0;
  // Measured before any writing, since Extend and Append change end_ and the stream size.
  bool wasTail = stream_.Size() <= end_;
  if (position_ > uncompressed_) Extend(position_);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (Plain()) {
    SeekUnderlying(end_, 10102);
    int64_t put = stream_.Write(bytes, count);
    if (put != count) {
      // On a short write the sizes and descriptor still reflect what reached the stream before the
      // error is thrown.
      uncompressed_ = std::max<int64_t>(uncompressed_, stream_.Position() - start_);
      end_ = start_ + uncompressed_;
      UpdateDescriptor();
      throw EVLMException(10097, kWriteFailed, {end_ - put, stream_.Size(), count, put});
    }
    uncompressed_ = stream_.Position() - start_;
    end_ = start_ + uncompressed_;
  } else {
    Append(bytes, count);
    TrimTail(wasTail);
  }
  position_ += count;
  UpdateDescriptor();
  return count;
}

// Cuts the value to `newSize` bytes.
void TVLMCompressedBLOBStream::Cut(int64_t newSize) {
  bool wasTail = stream_.Size() <= end_;
  if (Plain()) {
    // A plain cut only moves the sizes; the stream is truncated only when the value was its tail.
    uncompressed_ = newSize;
    end_ = start_ + newSize;
    if (wasTail) {
      stream_.SetSize(end_);
      if (stream_.Size() != end_)
        throw EVLMException(10093, kInvalidSize, {stream_.Size() - start_, newSize});
    }
    return;
  }
  if (newSize == 0) {
    blocks_.clear();
    compressed_ = 0;
    uncompressed_ = 0;
    end_ = start_;
    cacheIndex_ = -1;
    TrimTail(wasTail);
    return;
  }
  // newSize 5,000 with blocks of 4,096 keeps 2 blocks; the last kept block is index 1 and keeps
  // 904 bytes.
  size_t keep = static_cast<size_t>((newSize + blockSize_ - 1) / blockSize_);
  size_t last = keep - 1;
  int64_t lastLength = newSize - static_cast<int64_t>(last) * blockSize_;
  // The last kept block is loaded before later blocks are dropped, so cache_ holds its bytes to
  // rewrite a shorter version.
  LoadBlock(last);
  for (size_t i = keep; i < blocks_.size(); ++i) compressed_ -= blocks_[i].compressedSize;
  blocks_.resize(keep);
  // A cache of a dropped block must not be used again.
  if (cacheIndex_ >= static_cast<int64_t>(keep)) cacheIndex_ = -1;
  const Block& kept = blocks_[last];
  end_ = kept.headerPosition + kBlockHeaderSize + kept.compressedSize;
  // A last block already at the right length needs no rewrite.
  if (lastLength < kept.uncompressedSize) {
    cacheIndex_ = -1;
    WriteBlock(last, kept.headerPosition, cache_.Data(), lastLength);
    cacheIndex_ = static_cast<int64_t>(last);
    cacheLength_ = lastLength;
  }
  uncompressed_ = newSize;
  TrimTail(wasTail);
}

void TVLMCompressedBLOBStream::SetSize(int64_t size) {
  // Grows with zeros or cuts, then restores the old position clamped to the new size; a size that
  // did not take effect throws.
  if (size < 0) throw EVLMException(10092, kInvalidSize, {uncompressed_, size});
  int64_t position = position_;
  if (size > uncompressed_) {
    bool wasTail = stream_.Size() <= end_;
    Extend(size);
    TrimTail(wasTail);
  } else if (size < uncompressed_) {
    Cut(size);
  }
  UpdateDescriptor();
  if (uncompressed_ != size) throw EVLMException(10092, kInvalidSize, {uncompressed_, size});
  position = std::min(position, size);
  if (Seek(position, TVLMSeekOrigin::kBeginning) != position)
    throw EVLMException(10091, kSeekFailed, {position, position_, uncompressed_});
}

int64_t TVLMCompressedBLOBStream::Seek(int64_t offset, TVLMSeekOrigin origin) {
  // Positions past the end are allowed: Read then returns 0 and Write fills the gap with zeros.
  int64_t base = origin == TVLMSeekOrigin::kBeginning ? 0
                 : origin == TVLMSeekOrigin::kCurrent ? position_
                                                      : uncompressed_;
  int64_t target = base + offset;
  if (target < 0) throw EVLMException(10094, kSeekFailed, {target, position_, uncompressed_});
  position_ = target;
  return position_;
}

}  // namespace vlm
