// The engine checksum: CRC-32 with the reflected polynomial 0xEDB88320 but without the usual
// pre- and post-inversion. It guards the password check block, every encrypted page and every
// compressed block, so its values are part of the file format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm {

// crc := (crc >> 8) ^ table[(crc ^ b) & 0xFF] for each byte, starting at `seed`.
// An empty or missing buffer returns the seed.
// Uses carry-less multiplication where the processor has it (about 10 GB/s), otherwise tables.
uint32_t EngineChecksum(uint32_t seed, const void* buffer, size_t size);

// The table-driven form on its own, eight bytes per step; for processors without carry-less
// multiplication and for tests that compare the two.
uint32_t SlicedEngineChecksum(uint32_t seed, const uint8_t* buffer, size_t size);

}  // namespace vlm
