// Buffer compression with zlib, bzip2 and the PPM coder: ids and names, the libraries' formats,
// round trips for every mode, failures that must be reported as false, and the PPM model's
// restart, thread independence and compression on prose.
#include "engine/streams/compression.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/streams/ppm_coder.h"
#include "engine/streams/test_data.h"

namespace vlm {
namespace {

using test::BinaryRecords;
using test::ProseText;
using test::RandomBytes;

std::string Compress(uint8_t algorithm, uint8_t mode, const std::string& input,
                     bool* ok = nullptr) {
  TVLMMemBlock out;
  size_t size = 0;
  bool success = CompressBuffer(algorithm, mode, input.data(), input.size(), out, size);
  if (ok) *ok = success;
  return success ? std::string(reinterpret_cast<const char*>(out.Data()), size) : std::string();
}

bool Decompress(uint8_t algorithm, const std::string& packed, size_t expected,
                std::string& result) {
  TVLMMemBlock out;
  size_t size = 0;
  if (!DecompressBuffer(algorithm, packed.data(), packed.size(), expected, out, size)) return false;
  result.assign(reinterpret_cast<const char*>(out.Data()), size);
  return true;
}

TEST(CompressionNamesTest, IdsNamesAndBlockSizes) {
  EXPECT_EQ(CompressionAlgorithmName(0), "NONE");
  EXPECT_EQ(CompressionAlgorithmName(1), "ZLIB");
  EXPECT_EQ(CompressionAlgorithmName(2), "BZIP");
  EXPECT_EQ(CompressionAlgorithmName(3), "PPM");
  EXPECT_EQ(CompressionAlgorithmName(4), "");
  EXPECT_EQ(CompressionAlgorithmFromName("zlib"), 1);
  EXPECT_EQ(CompressionAlgorithmFromName("Bzip"), 2);
  EXPECT_EQ(CompressionAlgorithmFromName("ppm"), 3);
  EXPECT_EQ(CompressionAlgorithmFromName("NONE"), 0);
  EXPECT_EQ(CompressionAlgorithmFromName("lzma"), 0);
  const uint32_t expected[10] = {102400,  524288,  524288,  524288,  1048576,
                                 1048576, 1048576, 1572864, 1572864, 1572864};
  for (uint8_t mode = 0; mode <= 9; ++mode) EXPECT_EQ(DefaultBLOBBlockSize(mode), expected[mode]);
}

TEST(CompressBufferTest, ReportsFailureInsteadOfRaising) {
  std::string text = ProseText(1000);
  bool ok = true;
  Compress(0, 1, text, &ok);
  EXPECT_FALSE(ok) << "algorithm 0 stores the bytes as written";
  Compress(1, 1, "", &ok);
  EXPECT_FALSE(ok) << "empty input";
  Compress(9, 1, text, &ok);
  EXPECT_FALSE(ok) << "unknown algorithm";
  Compress(2, 0, text, &ok);
  EXPECT_FALSE(ok) << "bzip2 has no block size 0";
  Compress(3, 0, text, &ok);
  EXPECT_FALSE(ok) << "PPM has no mode 0";
  Compress(1, 10, text, &ok);
  EXPECT_FALSE(ok) << "zlib has no level 10";
}

TEST(CompressBufferTest, LibraryFormats) {
  std::string text = ProseText(20000);
  // zlib format: header 78 01 for the fastest levels, 78 DA for level 9.
  std::string z1 = Compress(1, 1, text);
  ASSERT_GE(z1.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(z1[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(z1[1]), 0x01);
  std::string z9 = Compress(1, 9, text);
  EXPECT_EQ(static_cast<uint8_t>(z9[1]), 0xDA);
  // bzip2: "BZh" and the block size digit, which is the mode.
  for (uint8_t mode : {1, 5, 9})
    EXPECT_EQ(Compress(2, mode, text).substr(0, 4), "BZh" + std::to_string(mode));
  // PPM: the parameter word (memory - 1) * 16 + (order - 1) + 0x6000, little-endian.
  const uint32_t memory[10] = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};
  const uint32_t order[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    std::string packed = Compress(3, mode, text.substr(0, 500));
    ASSERT_GE(packed.size(), 4u);
    uint32_t word = static_cast<uint8_t>(packed[0]) | static_cast<uint8_t>(packed[1]) << 8 |
                    static_cast<uint8_t>(packed[2]) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(packed[3])) << 24;
    EXPECT_EQ(word, (memory[mode] - 1) * 16 + (order[mode] - 1) + 0x6000) << int{mode};
  }
}

// Every algorithm and mode on every kind of input, decompressed with and without the size.
TEST(CompressBufferTest, RoundTripsForEveryAlgorithmAndMode) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"one byte", "x"},
      {"text", ProseText(8000)},
      {"binary", BinaryRecords(6000)},
      {"random", RandomBytes(6000)},
      {"zeros", std::string(20000, '\0')},
  };
  for (uint8_t algorithm = 1; algorithm <= 3; ++algorithm) {
    for (uint8_t mode = algorithm == 1 ? 0 : 1; mode <= 9; ++mode) {
      for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(std::string(CompressionAlgorithmName(algorithm)) + " mode " +
                     std::to_string(mode) + " " + name);
        bool ok = false;
        std::string packed = Compress(algorithm, mode, input, &ok);
        ASSERT_TRUE(ok);
        std::string back;
        ASSERT_TRUE(Decompress(algorithm, packed, input.size(), back));
        EXPECT_EQ(back, input);
        ASSERT_TRUE(Decompress(algorithm, packed, 0, back));
        EXPECT_EQ(back, input);
      }
    }
  }
}

TEST(DecompressBufferTest, DamagedOrTruncatedInputFails) {
  std::string text = ProseText(40000);
  for (uint8_t algorithm = 1; algorithm <= 3; ++algorithm) {
    SCOPED_TRACE(int{algorithm});
    std::string packed = Compress(algorithm, 5, text);
    std::string back;
    EXPECT_FALSE(Decompress(algorithm, packed.substr(0, packed.size() / 2), text.size(), back));
    EXPECT_FALSE(Decompress(algorithm, "", text.size(), back));
    // Output well beyond what the caller expects is damage, not a reason to keep allocating.
    EXPECT_FALSE(Decompress(algorithm, packed, text.size() / 2, back));
    EXPECT_TRUE(Decompress(algorithm, packed, text.size(), back));
  }
  std::string ppm = Compress(3, 4, text);
  ppm[1] = 0x7F;  // parameter word 0x7Fxx: not a word the coder writes
  std::string back;
  EXPECT_FALSE(Decompress(3, ppm, text.size(), back));
  EXPECT_FALSE(Decompress(0, text, text.size(), back));
}

// PPM's fixed output buffer (input + 5% + 50 bytes) must hold incompressible input.
TEST(PPMCoderTest, IncompressibleInputFitsItsBuffer) {
  for (size_t size : {1u, 2u, 60u, 300u, 1000u, 4096u, 30000u}) {
    for (uint8_t mode : {1, 9}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, mode " + std::to_string(mode));
      std::string input = RandomBytes(size, static_cast<uint32_t>(size));
      bool ok = false;
      std::string packed = Compress(3, mode, input, &ok);
      ASSERT_TRUE(ok);
      EXPECT_LE(packed.size(), size + size / 20 + 50);
      std::string back;
      ASSERT_TRUE(Decompress(3, packed, size, back));
      EXPECT_EQ(back, input);
    }
  }
}

TEST(PPMCoderTest, BeatsZlibLevel9OnProse) {
  std::string text = ProseText(300000);
  size_t zlib = Compress(1, 9, text).size();
  for (uint8_t mode : {4, 6}) {
    size_t ppm = Compress(3, mode, text).size();
    ASSERT_GT(ppm, 0u);
    // Measured: about two thirds of zlib's size; a fifth smaller is the least we accept.
    EXPECT_LT(ppm * 5, zlib * 4) << "mode " << int{mode} << ": PPM " << ppm << ", zlib " << zlib;
  }
}

TEST(PPMCoderTest, RestartsWhenTheModelMemoryIsFull) {
  std::string input = ProseText(60000) + BinaryRecords(60000) + RandomBytes(30000);
  std::vector<uint8_t> packed(input.size() * 2);
  TVLMPPMEncoder encoder(8, 1 << 16, packed.data(), packed.size());
  encoder.Encode(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  ASSERT_TRUE(encoder.Finish());
  EXPECT_GT(encoder.Statistics().restarts, 3u);

  TVLMPPMDecoder decoder(8, 1 << 16, packed.data(), encoder.OutputSize());
  std::string back;
  for (int c; (c = decoder.Decode()) >= 0;) back.push_back(static_cast<char>(c));
  EXPECT_EQ(back, input);
  EXPECT_EQ(decoder.Statistics().restarts, encoder.Statistics().restarts);
}

TEST(PPMCoderTest, DamagedInputIsReportedNotDecodedSilently) {
  std::string text = ProseText(5000);
  std::vector<uint8_t> packed(text.size() * 2);
  TVLMPPMEncoder encoder(5, 1 << 20, packed.data(), packed.size());
  encoder.Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(encoder.Finish());
  packed.resize(encoder.OutputSize());
  // Flipping bits must never crash and never reproduce the input; most flips are noticed by
  // the decoder itself, the rest by the block checksum above it.
  int noticed = 0;
  for (size_t at = 0; at < packed.size(); at += 97) {
    std::vector<uint8_t> damaged = packed;
    damaged[at] ^= 0x10;
    TVLMPPMDecoder decoder(5, 1 << 20, damaged.data(), damaged.size());
    std::string back;
    int c;
    while ((c = decoder.Decode()) >= 0 && back.size() <= text.size())
      back.push_back(static_cast<char>(c));
    if (c == TVLMPPMDecoder::kError) ++noticed;
    EXPECT_NE(back, text) << "flip at " << at;
  }
  EXPECT_GT(noticed, 0);
}

// Each coder owns its model, so coders on several threads give the same bytes as one alone.
TEST(PPMCoderTest, ThreadsDoNotShareModelState) {
  std::vector<std::string> inputs = {ProseText(40000, 1), ProseText(40000, 2), BinaryRecords(40000),
                                     ProseText(40000, 3)};
  std::vector<std::string> alone;
  for (const auto& input : inputs) alone.push_back(Compress(3, 5, input));
  std::vector<std::string> together(inputs.size()), back(inputs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < inputs.size(); ++i)
    threads.emplace_back([&, i] {
      together[i] = Compress(3, 5, inputs[i]);
      Decompress(3, together[i], inputs[i].size(), back[i]);
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(together[i], alone[i]);
    EXPECT_EQ(back[i], inputs[i]);
  }
}

}  // namespace
}  // namespace vlm
