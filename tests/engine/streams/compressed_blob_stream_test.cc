// The compressed value stream: exact block format, append-only writes, reads that touch only
// their blocks, damage detection, SetSize, plain values and round trips for every algorithm.
#include "engine/streams/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/engine_checksum.h"
#include "engine/file/exception.h"
#include "engine/streams/compression.h"
#include "engine/streams/memory_stream.h"
#include "engine/streams/temporary_stream.h"
#include "engine/streams/test_data.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;

using test::BinaryRecords;
using test::ProseText;
using test::RandomBytes;

// Assembles width bytes from offset at, least significant first, so 00 90 01 00 gives 102400; a
// 4-byte result is sign-extended through int32_t.
int64_t LE(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return width == 4 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
}

// Copies the whole memory stream from Memory() and Size(), whatever the stream's current position.
std::string Contents(TVLMMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

// Truncates, rewinds and rewrites the underlying stream, so a test can replace stored blocks with
// a damaged copy and keep the same descriptor.
void SetContents(TVLMMemoryStream& stream, const std::string& bytes) {
  stream.SetSize(0);
  stream.Seek(0, TVLMSeekOrigin::kBeginning);
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Only these four fields are chosen here; BlockCount and UncompressedSize are read back after
// writing.
TVLMBLOBDescriptor Descriptor(uint8_t algorithm, uint8_t mode, uint32_t blockSize,
                              int64_t start = 0) {
  TVLMBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = mode;
  d.BlockSize = blockSize;
  d.StartPosition = start;
  return d;
}

// Writes `value` as a new value and returns what the underlying stream holds.
void WriteValue(TVLMStream& under, TVLMBLOBDescriptor& d, const std::string& value) {
  // The stream lives only in this function, so it is gone before the caller inspects d or the
  // bytes; d comes in by reference and receives the count and size.
  TVLMCompressedBLOBStream blob(under, d, true, false);
  // An empty value makes no Write call, which the empty-value test expects to leave 0 stored
  // bytes.
  if (!value.empty()) {
    ASSERT_EQ(blob.Write(value.data(), static_cast<int64_t>(value.size())),
              static_cast<int64_t>(value.size()));
  }
}

std::string ReadValue(TVLMStream& under, TVLMBLOBDescriptor& d) {
  TVLMCompressedBLOBStream blob(under, d, false, false);
  std::string value(static_cast<size_t>(blob.Size()), '\0');
  EXPECT_EQ(blob.Read(value.data(), blob.Size()), blob.Size());
  return value;
}

// 250000 bytes at block size 102400 split into 102400 + 102400 + 45200, each block a 20-byte
// header followed by its packed data.
TEST(CompressedBLOBStreamTest, BlockFormatOfA250000ByteValue) {
  std::string value = ProseText(250000);
  TVLMMemoryStream under;
  auto d = Descriptor(1, 0, 102400);
  WriteValue(under, d, value);
  EXPECT_EQ(d.BlockCount, 3);
  EXPECT_EQ(d.UncompressedSize, 250000);

  std::string bytes = Contents(under);
  const int64_t expectedSizes[3] = {102400, 102400, 45200};
  size_t at = 0;
  for (int b = 0; b < 3; ++b) {
    ASSERT_LE(at + 20, bytes.size());
    // Header bytes 0-3 hold the packed length, bytes 4-7 the plain length and bytes 8-11 the
    // checksum of the plain block.
    int64_t compressed = LE(bytes, at, 4);
    EXPECT_EQ(LE(bytes, at + 4, 4), expectedSizes[b]);
    std::string plain =
        value.substr(static_cast<size_t>(b) * 102400, static_cast<size_t>(expectedSizes[b]));
    EXPECT_EQ(static_cast<uint32_t>(LE(bytes, at + 8, 4)),
              EngineChecksum(0, plain.data(), plain.size()));
    // Bytes 12-19 hold the distance to the next header, header included, so 500 packed bytes store
    // 520.
    EXPECT_EQ(LE(bytes, at + 12, 8), compressed + 20);
    // The data is one zlib stream of the block at level 0.
    std::string packed = bytes.substr(at + 20, static_cast<size_t>(compressed));
    TVLMMemBlock out;
    size_t outSize = 0;
    ASSERT_TRUE(DecompressBuffer(1, packed.data(), packed.size(), plain.size(), out, outSize));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Data()), outSize), plain);
    // Steps over header and data; after the third block this must land exactly on the end, so
    // nothing trails the last block.
    at += static_cast<size_t>(compressed) + 20;
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(ReadValue(under, d), value);
}

// 50000 bytes in blocks of 16384 need four blocks, the last one 848 bytes.
TEST(CompressedBLOBStreamTest, SizesAndRatio) {
  std::string value = ProseText(50000);
  TVLMMemoryStream under;
  auto d = Descriptor(1, 9, 16384);
  TVLMCompressedBLOBStream blob(under, d, true, false);
  blob.Write(value.data(), static_cast<int64_t>(value.size()));
  EXPECT_EQ(blob.UncompressedSize(), 50000);
  EXPECT_EQ(blob.BlockCount(), 4);
  EXPECT_EQ(blob.StoredSize(), under.Size());
  // StoredSize counts the four 20-byte headers and CompressedSize does not, so they differ by
  // exactly 80.
  EXPECT_EQ(blob.CompressedSize(), under.Size() - 4 * 20);
  // The ratio is the percentage saved: 50000 bytes packed into 20000 would give 60.
  EXPECT_DOUBLE_EQ(blob.CompressionRatio(), (1.0 - blob.CompressedSize() / 50000.0) * 100.0);
  EXPECT_GT(blob.CompressionRatio(), 50.0);
}

TEST(CompressedBLOBStreamTest, EmptyValueHasNoBlocks) {
  TVLMMemoryStream under;
  auto d = Descriptor(1, 5, 4096);
  WriteValue(under, d, "");
  EXPECT_EQ(d.BlockCount, 0);
  EXPECT_EQ(d.UncompressedSize, 0);
  EXPECT_EQ(under.Size(), 0);
  TVLMCompressedBLOBStream blob(under, d, false, false);
  char c;
  EXPECT_EQ(blob.Read(&c, 1), 0);
  // With no bytes the ratio comes back as 0.
  EXPECT_EQ(blob.CompressionRatio(), 0.0);
}

// A write starting inside the existing value returns 0 and leaves every stored byte as it was, for
// raw storage and zlib alike.
TEST(CompressedBLOBStreamTest, WritesOnlyAppend) {
  std::string value = ProseText(10000);
  for (uint8_t algorithm : {0, 1}) {
    SCOPED_TRACE(int{algorithm});
    TVLMMemoryStream under;
    auto d = Descriptor(algorithm, 1, 4096);
    TVLMCompressedBLOBStream blob(under, d, true, false);
    blob.Write(value.data(), 10000);
    std::string before = Contents(under);
    blob.Seek(5000, TVLMSeekOrigin::kBeginning);
    EXPECT_EQ(blob.Write("XYZ", 3), 0);
    EXPECT_EQ(Contents(under), before);
    EXPECT_EQ(d.UncompressedSize, 10000);

    // Beyond the end: the gap becomes zero bytes.
    blob.Seek(2000, TVLMSeekOrigin::kEnd);
    EXPECT_EQ(blob.Write("tail", 4), 4);
    // Seeking 2000 past the end of 10000 puts the write at 12000, so 4 bytes give 12004.
    EXPECT_EQ(d.UncompressedSize, 12004);
    EXPECT_EQ(blob.Position(), 12004);
    EXPECT_EQ(ReadValue(under, d), value + std::string(2000, '\0') + "tail");
  }
}

// Appending in small pieces rewrites the last block each time; the stored bytes must end up
// exactly as if the value had been written at once.
TEST(CompressedBLOBStreamTest, SmallAppendsGiveTheSameBytesAsOneWrite) {
  // 30000 bytes in blocks of 8192 give three full blocks and one of 5424; the 777-byte pieces
  // cross block borders at uneven points.
  std::string value = BinaryRecords(30000);
  for (uint8_t algorithm : {1, 2, 3}) {
    SCOPED_TRACE(int{algorithm});
    TVLMMemoryStream once, pieces;
    auto d1 = Descriptor(algorithm, 3, 8192);
    auto d2 = d1;
    WriteValue(once, d1, value);
    {
      TVLMCompressedBLOBStream blob(pieces, d2, true, false);
      // 38 pieces of 777 cover 29526 bytes, so the last piece is clamped to 474.
      for (size_t at = 0; at < value.size(); at += 777)
        blob.Write(value.data() + at,
                   static_cast<int64_t>(std::min<size_t>(777, value.size() - at)));
    }
    // The inner scope has already ended the piecewise stream, so both streams are compared in
    // their final state.
    EXPECT_EQ(Contents(pieces), Contents(once));
    EXPECT_EQ(d2.BlockCount, 4);
    EXPECT_EQ(ReadValue(pieces, d2), value);
  }
}

// Each damaged copy must either raise one of the decompression errors or give back exactly the
// original value.
TEST(CompressedBLOBStreamTest, FlippedByteRaisesAndNeverReturnsWrongData) {
  // The zlib case is the 250000-byte value in three blocks; the slower coders get smaller
  // blocks of the same shape.
  for (uint8_t algorithm : {1, 2, 3}) {
    std::string value = ProseText(algorithm == 1 ? 250000 : 50000);
    TVLMMemoryStream under;
    // Zlib gets level 0 in blocks of 102400; the others get mode 2 in blocks of 20000, so 50000
    // bytes also split into three blocks: 20000, 20000 and 10000.
    auto d = Descriptor(algorithm, algorithm == 1 ? 0 : 2, algorithm == 1 ? 102400 : 20000);
    WriteValue(under, d, value);
    ASSERT_EQ(d.BlockCount, 3);
    const std::string good = Contents(under);
    // Data of the first, second and last block, at the start, middle and end of each.
    std::vector<std::pair<size_t, bool>> targets;  // byte, last byte of its block
    size_t at = 0;
    for (int b = 0; b < 3; ++b) {
      int64_t compressed = LE(good, at, 4);
      for (size_t offset :
           {size_t{0}, static_cast<size_t>(compressed / 2), static_cast<size_t>(compressed - 1)})
        targets.emplace_back(at + 20 + offset, offset + 1 == static_cast<size_t>(compressed));
      at += static_cast<size_t>(compressed) + 20;
    }
    for (auto [target, last] : targets) {
      for (uint8_t flip : {0x01, 0xFF}) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", byte " + std::to_string(target) +
                     " ^ " + std::to_string(flip));
        std::string bad = good;
        bad[target] = static_cast<char>(bad[target] ^ flip);
        SetContents(under, bad);
        TVLMCompressedBLOBStream blob(under, d, false, false);
        std::string back(value.size(), '\0');
        // A code of 0 means the read finished without raising.
        int32_t code = NativeErrorOf([&] { blob.Read(back.data(), blob.Size()); });
        if (code == 0) {
          // Only the final byte may carry bits the format ignores (bzip2's padding, the range
          // coder's flush); then the bytes read must still be the right ones.
          EXPECT_TRUE(last) << "damage went unnoticed";
          EXPECT_EQ(back, value) << "wrong data returned";
        } else {
          EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << code;
        }
      }
    }
  }
}

// Only the first block is damaged, so reads confined to later blocks must still succeed.
TEST(CompressedBLOBStreamTest, ReadsDecompressOnlyTheBlocksTheyTouch) {
  std::string value = ProseText(250000);
  TVLMMemoryStream under;
  auto d = Descriptor(1, 6, 102400);
  WriteValue(under, d, value);
  std::string bytes = Contents(under);
  // Byte 30 lies 10 bytes into the first block's packed data, just past its 20-byte header.
  bytes[20 + 10] ^= 0x40;  // damage the first block only
  SetContents(under, bytes);

  TVLMCompressedBLOBStream blob(under, d, false, false);
  // Across the border of blocks 2 and 3: fine.
  blob.Seek(204000, TVLMSeekOrigin::kBeginning);
  std::string part(1000, '\0');
  // Bytes 204000 to 205000 take 800 from the second block, which ends at 204800, and 200 from the
  // third; the first block is never decoded.
  EXPECT_EQ(blob.Read(part.data(), 1000), 1000);
  EXPECT_EQ(part, value.substr(204000, 1000));
  // Position 10 falls in the damaged first block, so even a one-byte read must fail.
  blob.Seek(10, TVLMSeekOrigin::kBeginning);
  std::string message;
  int32_t code = NativeErrorOf([&] { blob.Read(part.data(), 1); }, &message);
  EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << message;
}

// 3000 bytes fit one 4096-byte block, so the only header starts at byte 0.
TEST(CompressedBLOBStreamTest, ChecksumMismatchMessage) {
  std::string value = ProseText(3000);
  TVLMMemoryStream under;
  auto d = Descriptor(1, 1, 4096);
  WriteValue(under, d, value);
  std::string bytes = Contents(under);
  uint32_t crc = EngineChecksum(0, value.data(), value.size());
  // Byte 8 is the low byte of the little-endian checksum, so the stored value becomes crc ^ 1
  // while the data still decodes to a block whose checksum is crc.
  bytes[8] ^= 0x01;  // the header's checksum
  SetContents(under, bytes);
  TVLMCompressedBLOBStream blob(under, d, false, false);
  char c;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { blob.Read(&c, 1); }, &message), 10089);
  EXPECT_EQ(message, "Decompress buffer failed. CheckSum = " + std::to_string(crc) +
                         ", Header.Crc32 = " + std::to_string(crc ^ 1) + " - Native error: 10089");
}

// bzip2 has no block size 0, so the first write fails with 10085 and reports an output size of 0.
TEST(CompressedBLOBStreamTest, BzipModeZeroCannotWrite) {
  TVLMMemoryStream under;
  auto d = Descriptor(2, 0, 4096);
  TVLMCompressedBLOBStream blob(under, d, true, false);
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { blob.Write("abc", 3); }, &message), 10085);
  EXPECT_EQ(message,
            "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 3, OutSize = 0 - Native "
            "error: 10085");
}

// 30000 bytes in blocks of 8192 give four blocks; the copied descriptor then claims a fifth.
TEST(CompressedBLOBStreamTest, ShortUnderlyingStream) {
  std::string value = ProseText(30000);
  TVLMMemoryStream under;
  auto d = Descriptor(1, 1, 8192);
  WriteValue(under, d, value);
  ASSERT_EQ(d.BlockCount, 4);

  auto longer = d;
  longer.BlockCount = 5;
  std::string message;
  EXPECT_EQ(
      NativeErrorOf([&] { TVLMCompressedBLOBStream blob(under, longer, false, false); }, &message),
      10082);
  // After the fourth block the stream ends, so a fifth header would need 20 more bytes than the
  // stream holds.
  EXPECT_EQ(message, "Stream size = " + std::to_string(under.Size()) +
                         " too small. Should be at least = " + std::to_string(under.Size() + 20) +
                         " - Native error: 10082");
  // With true as the fourth argument a missing block is not an error: the descriptor's count drops
  // to the four found and the size stays 30000.
  TVLMCompressedBLOBStream tolerant(under, longer, false, true);
  EXPECT_EQ(longer.BlockCount, 4);
  EXPECT_EQ(tolerant.Size(), 30000);

  // A damaged distance field is never followed.
  std::string bytes = Contents(under);
  // Byte 12 is the low byte of the first header's distance field, which holds packed size + 20
  // when undamaged.
  bytes[12] ^= 0x01;
  SetContents(under, bytes);
  EXPECT_EQ(NativeErrorOf([&] { TVLMCompressedBLOBStream blob(under, d, false, false); }), 10083);
}

// Algorithm 0 stores raw bytes from StartPosition with no headers, so BlockCount stays 0 and the
// packed size equals the value size.
TEST(CompressedBLOBStreamTest, PlainValueAtAStartPosition) {
  TVLMMemoryStream under;
  under.Write("prefix----", 10);
  auto d = Descriptor(0, 0, 0, 10);
  {
    TVLMCompressedBLOBStream blob(under, d, true, false);
    EXPECT_EQ(blob.Write("plain bytes", 11), 11);
    EXPECT_EQ(blob.CompressedSize(), 11);
  }
  EXPECT_EQ(Contents(under), "prefix----plain bytes");
  EXPECT_EQ(d.UncompressedSize, 11);
  EXPECT_EQ(d.BlockCount, 0);
  EXPECT_EQ(ReadValue(under, d), "plain bytes");

  auto longer = d;
  longer.UncompressedSize = 12;
  std::string message;
  EXPECT_EQ(
      NativeErrorOf([&] { TVLMCompressedBLOBStream blob(under, longer, false, false); }, &message),
      10081);
  // The value claims 12 bytes from position 10, needing 22, while the stream holds 21.
  EXPECT_EQ(message, "Stream size = 21 too small. Should be at least = 22 - Native error: 10081");
  // Tolerant opening caps the size at the 11 bytes actually present.
  TVLMCompressedBLOBStream tolerant(under, longer, false, true);
  EXPECT_EQ(tolerant.Size(), 11);
}

// 40000 bytes in blocks of 10000 make four blocks, then the value is cut, extended and emptied;
// algorithm 0 never has blocks.
TEST(CompressedBLOBStreamTest, SetSizeCutsAndExtends) {
  std::string value = ProseText(40000);
  for (uint8_t algorithm : {0, 1, 3}) {
    SCOPED_TRACE(int{algorithm});
    TVLMMemoryStream under;
    auto d = Descriptor(algorithm, 2, 10000);
    TVLMCompressedBLOBStream blob(under, d, true, false);
    blob.Write(value.data(), 40000);
    blob.Seek(12000, TVLMSeekOrigin::kBeginning);

    // Cutting to 15000 keeps position 12000, still inside, and leaves one full block and one of
    // 5000.
    blob.SetSize(15000);
    EXPECT_EQ(blob.Position(), 12000);
    EXPECT_EQ(d.UncompressedSize, 15000);
    EXPECT_EQ(d.BlockCount, algorithm == 0 ? 0 : 2);
    EXPECT_EQ(blob.StoredSize(), under.Size());
    EXPECT_EQ(ReadValue(under, d), value.substr(0, 15000));

    // Extending to 21000 appends 6000 zero bytes, giving blocks of 10000, 10000 and 1000.
    blob.SetSize(21000);
    EXPECT_EQ(ReadValue(under, d), value.substr(0, 15000) + std::string(6000, '\0'));
    EXPECT_EQ(d.BlockCount, algorithm == 0 ? 0 : 3);

    // Cutting below the position moves it to the new end, so 12000 becomes 5.
    blob.SetSize(5);
    EXPECT_EQ(blob.Position(), 5);
    EXPECT_EQ(ReadValue(under, d), value.substr(0, 5));
    blob.SetSize(0);
    EXPECT_EQ(d.BlockCount, 0);
    EXPECT_EQ(under.Size(), 0);
    EXPECT_EQ(NativeErrorOf([&] { blob.SetSize(-1); }), 10092);
    EXPECT_EQ(NativeErrorOf([&] { blob.Seek(-1, TVLMSeekOrigin::kBeginning); }), 10094);
  }
}

// Every algorithm and mode on inputs whose sizes sit on and around block borders.
TEST(CompressedBLOBStreamTest, RoundTripsForEveryAlgorithmAndMode) {
  // Inputs are 0, 1, 4095, 4096, 4097, 8192, 8193 and 12388 bytes: just under, on and just over
  // block borders.
  constexpr uint32_t kBlock = 4096;
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "Q"},
      {"text", ProseText(3 * kBlock + 100)},
      {"binary", BinaryRecords(2 * kBlock)},
      {"random", RandomBytes(kBlock + 1)},
      {"below border", ProseText(kBlock - 1, 3)},
      {"on border", ProseText(kBlock, 4)},
      {"above border", BinaryRecords(2 * kBlock + 1, 5)},
  };
  for (uint8_t algorithm = 1; algorithm <= 3; ++algorithm) {
    // Zlib runs levels 0 to 9; bzip2 and PPM start at 1 since they have no mode 0.
    for (uint8_t mode = algorithm == 1 ? 0 : 1; mode <= 9; ++mode) {
      for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(std::string(CompressionAlgorithmName(algorithm)) + " mode " +
                     std::to_string(mode) + " " + name);
        TVLMMemoryStream under;
        auto d = Descriptor(algorithm, mode, kBlock);
        WriteValue(under, d, input);
        // The size is rounded up to whole blocks: 12388 bytes give 4, 4097 give 2, 0 give 0.
        EXPECT_EQ(d.BlockCount, static_cast<int64_t>((input.size() + kBlock - 1) / kBlock));
        EXPECT_EQ(ReadValue(under, d), input);
      }
    }
  }
}

// A value larger than the default block size, behind a temporary stream that moves to a file.
TEST(CompressedBLOBStreamTest, LargeValueInATemporaryStream) {
  std::string value = RandomBytes(1300000) + BinaryRecords(500000);
  TVLMTemporaryStream under;
  // Mode 1's block size is 524288, so 1800000 bytes give three full blocks and a last one of
  // 227136.
  auto d = Descriptor(1, 1, DefaultBLOBBlockSize(1));
  WriteValue(under, d, value);
  EXPECT_TRUE(under.InFile());
  EXPECT_EQ(d.BlockCount, 4);
  TVLMCompressedBLOBStream blob(under, d, false, false);
  // 1800000 - 200001 = 1599999, inside the fourth block, which starts at 1572864.
  blob.Seek(-200001, TVLMSeekOrigin::kEnd);
  std::string tail(200001, '\0');
  // Asking for 300000 bytes returns only the 200001 left before the end.
  EXPECT_EQ(blob.Read(tail.data(), 300000), 200001);
  EXPECT_EQ(tail, value.substr(value.size() - 200001));
}

}  // namespace
}  // namespace vlm
