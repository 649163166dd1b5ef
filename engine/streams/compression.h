// Compression of engine buffers: the algorithm ids and names, the default block sizes of
// compressed values, and the two helpers that compress or decompress one buffer with zlib,
// bzip2 or the PPM coder.
//
// The helpers never raise: every library or memory failure becomes a false result, which the
// callers report with their own error codes. They keep no shared state and may run on any
// number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/streams/memory_manager.h"

namespace vlm {

enum : uint8_t {
  kVLMCompressionNone = 0,
  kVLMCompressionZlib = 1,
  kVLMCompressionBzip = 2,
  kVLMCompressionPPM = 3,
};

// "NONE", "ZLIB", "BZIP", "PPM"; empty for an unknown id.
std::string_view CompressionAlgorithmName(uint8_t algorithm);
// Looks a name up after upper-casing it; an unknown name gives 0 ("NONE").
uint8_t CompressionAlgorithmFromName(std::string_view name);

// The block size of a compressed value whose field gives none: 102400 bytes for mode 0,
// 524288 for modes 1-3, 1048576 for 4-6, 1572864 for 7-9.
uint32_t DefaultBLOBBlockSize(uint8_t mode);

// Compresses `size` bytes. On success `out` holds the compressed bytes in its first `outSize`
// bytes. False for algorithm 0, an empty input, an unknown algorithm, an invalid mode for the
// algorithm (bzip2 needs 1-9, PPM 1-9) or any library failure. zlib and bzip2 write into a
// buffer of (size + size / 10 + 267) rounded down to 256 bytes that grows in steps of 256;
// PPM into a fixed buffer of size + size / 20 + 50 bytes (false when its output is larger).
bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* data, size_t size,
                    TVLMMemBlock& out, size_t& outSize);

// Decompresses what CompressBuffer wrote. `expectedSize` is the size the caller expects (0
// when unknown): the output buffer starts there (for zlib only when it is 1..10000) or else at
// the input size rounded up to 256, and grows by that rounded input size. When the expected
// size is known, output beyond it is treated as damage (false) instead of being allocated.
bool DecompressBuffer(uint8_t algorithm, const void* data, size_t size, size_t expectedSize,
                      TVLMMemBlock& out, size_t& outSize);

}  // namespace vlm
