// The engine checksum's values are part of the file format: CRC-32's table without the usual
// inversions, so it differs from the common CRC-32 and continues from any seed.
#include "crypto/engine_checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vlm {
namespace {

uint32_t Checksum(uint32_t seed, const std::string& s) {
  return EngineChecksum(seed, s.data(), s.size());
}

TEST(EngineChecksum, KnownValues) {
  EXPECT_EQ(Checksum(0, ""), 0u);
  EXPECT_EQ(Checksum(0, "123456789"), 0x2DFD2D88u);  // the common CRC-32 gives 0xCBF43926
  EXPECT_EQ(Checksum(0, "abc"), 0xCA6598D0u);
}

TEST(EngineChecksum, EmptyOrMissingBufferReturnsTheSeed) {
  EXPECT_EQ(EngineChecksum(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(EngineChecksum(0x12345678u, nullptr, 16), 0x12345678u);
  EXPECT_EQ(Checksum(0xDEADBEEFu, ""), 0xDEADBEEFu);
}

TEST(EngineChecksum, SeedContinuesARunningChecksum) {
  // Without a final inversion, the checksum of a prefix is the register to go on from.
  const std::string a = "12345", b = "6789";
  EXPECT_EQ(Checksum(Checksum(0, a), b), Checksum(0, a + b));
  EXPECT_NE(Checksum(1, "123456789"), Checksum(0, "123456789"));
}

// The definition, one byte at a time, to check the eight-bytes-at-a-time form against.
uint32_t ReferenceChecksum(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

TEST(EngineChecksum, MatchesTheBytewiseDefinitionAtAnyLengthAndAlignment) {
  std::mt19937 random(99);
  std::vector<uint8_t> buffer(70000);
  for (auto& b : buffer) b = uint8_t(random());
  std::vector<size_t> lengths = {1,  7,   8,   9,   15,  16,  17,  63,  64,   65,   79,   80,
                                 81, 127, 128, 129, 191, 192, 255, 256, 4056, 4096, 65536};
  for (int i = 0; i < 40; ++i) lengths.push_back(random() % 69000);
  for (size_t offset : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(13)}) {
    for (size_t length : lengths) {
      const uint8_t* p = buffer.data() + offset;
      const uint32_t seed = uint32_t(random());
      const uint32_t expected = ReferenceChecksum(seed, p, length);
      EXPECT_EQ(EngineChecksum(seed, p, length), expected) << offset << "/" << length;
      EXPECT_EQ(SlicedEngineChecksum(seed, p, length), expected) << offset << "/" << length;
    }
  }
}

}  // namespace
}  // namespace vlm
