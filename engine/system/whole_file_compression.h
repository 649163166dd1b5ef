// Compression of a transacted internal file's whole content (table metadata is stored as one
// zlib stream at level 1). A thin layer over the engine's buffer compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlm {

bool CompressWholeFile(uint8_t algorithm, uint8_t mode, const uint8_t* bytes, size_t size,
                       std::vector<uint8_t>& out);
bool DecompressWholeFile(uint8_t algorithm, const std::vector<uint8_t>& stored,
                         int32_t uncompressedSize, std::vector<uint8_t>& out);

}  // namespace vlm
