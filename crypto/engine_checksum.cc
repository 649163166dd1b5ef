#include "crypto/engine_checksum.h"

#include <array>

namespace vlm {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t EngineChecksum(uint32_t seed, const void* buffer, size_t size) {
  if (buffer == nullptr) return seed;
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t crc = seed;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF];
  return crc;
}

}  // namespace vlm
