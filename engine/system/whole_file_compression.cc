// Compression of an internal file's content as a whole, through the engine's compression dispatch.
#include "engine/system/whole_file_compression.h"

#include "engine/streams/compression.h"
#include "engine/streams/memory_manager.h"

namespace vlm {

bool CompressWholeFile(uint8_t algorithm, uint8_t mode, const uint8_t* bytes, size_t size,
                       std::vector<uint8_t>& out) {
  TVLMMemBlock block;
  size_t outSize = 0;
  // On failure, `out` is left as it was.
  if (!CompressBuffer(algorithm, mode, bytes, size, block, outSize)) return false;
  // Only the first outSize bytes of the block are the compressed stream.
  out.assign(block.Data(), block.Data() + outSize);
  return true;
}

bool DecompressWholeFile(uint8_t algorithm, const std::vector<uint8_t>& stored,
                         int32_t uncompressedSize, std::vector<uint8_t>& out) {
  if (uncompressedSize < 0) return false;
  // A zero size yields an empty value without looking at the stored bytes.
  if (uncompressedSize == 0) {
    out.clear();
    return true;
  }
  TVLMMemBlock block;
  size_t outSize = 0;
  if (!DecompressBuffer(algorithm, stored.data(), stored.size(),
                        static_cast<size_t>(uncompressedSize), block, outSize))
    return false;
  out.assign(block.Data(), block.Data() + outSize);
  // `out` holds what was decoded even on a length mismatch, but the call then reports failure.
  return outSize == static_cast<size_t>(uncompressedSize);
}

}  // namespace vlm
