// The engine checksum: CRC-32 with the reflected polynomial 0xEDB88320 but without the usual
// pre- and post-inversion. It guards the password check block, every encrypted page and every
// compressed block, so its values are part of the file format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm {

// crc := (crc >> 8) ^ table[(crc ^ b) & 0xFF] for each byte, starting at `seed`.
// An empty or missing buffer returns the seed.
uint32_t EngineChecksum(uint32_t seed, const void* buffer, size_t size);

}  // namespace vlm
