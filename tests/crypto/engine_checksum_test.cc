// The engine checksum's values are part of the file format: CRC-32's table without the usual
// inversions, so it differs from the common CRC-32 and continues from any seed.
#include "crypto/engine_checksum.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vlm
