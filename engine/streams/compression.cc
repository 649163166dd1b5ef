// The buffer helpers behind compressed values and compressed internal files. Each algorithm
// runs its library (or the PPM coder) to the end of the stream in one call; buffers come from
// the engine's memory manager, so its limit applies to them too.
#include "engine/streams/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "engine/streams/ppm_coder.h"

namespace vlm {
namespace {

// Indexed by algorithm id, so the order must stay that of the kVLMCompression values 0 to 3; both
// name lookups depend on it.
constexpr std::string_view kNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};

// Rounds up to a multiple of 256: 1 gives 256, 256 stays 256, 257 gives 512. The decompressors use
// it as their growth step, and since DecompressBuffer refuses empty input that step is at least
// 256.
size_t RoundUp256(size_t n) {
  return (n + 255) & ~static_cast<size_t>(255);
}

// The start of the zlib and bzip2 output buffer; never 0, so a 1-byte input still has room.
size_t CompressStart(size_t size) {
  // About 110% of the input plus slack, rounded down to 256: 1000 bytes give 1367, kept as 1280; 1
  // byte gives 268, kept as 256.
  size_t start = (size + size / 10 + 267) & ~static_cast<size_t>(255);
  return start == 0 ? 256 : start;
}

// Output of a decompressor: grows by a fixed step and refuses to pass a known final size.
class Output {
 public:
  // Replaces whatever `block` held with a fresh allocation of `start` bytes, so the caller's old
  // contents are freed before decoding starts; a `limit` of 0 means the final size is unknown and
  // growth has no cap.
  Output(TVLMMemBlock& block, size_t start, size_t step, size_t limit)
      : block_(block), step_(step), limit_(limit) {
    block_ = TVLMMemBlock(start);
  }
  // Makes room for at least one more byte beyond `used`; false once the output has passed
  // the limit. One byte of room beyond the limit lets a library that filled the buffer exactly
  // report the end of its stream.
  bool Grow(size_t used) {
    // Example with an expected size of 1000 and a start of 1000: Grow(1000) passes and caps the
    // buffer at 1001 bytes; if the library then fills byte 1001 and asks again, Grow(1001) fails.
    if (limit_ != 0 && used > limit_) return false;
    size_t size = block_.Size() + step_;
    if (limit_ != 0 && size > limit_ + 1) size = limit_ + 1;
    block_.Resize(size);
    return true;
  }
  TVLMMemBlock& Block() { return block_; }

 private:
  TVLMMemBlock& block_;
  size_t step_;
  size_t limit_;
};

// The mode goes to deflateInit as the zlib level, so zlib itself rejects an invalid one; each
// deflate call with Z_FINISH runs until the output is full or the stream is done.
bool ZlibCompress(uint8_t mode, const uint8_t* data, size_t size, TVLMMemBlock& out,
                  size_t& outSize) {
  // avail_in is an unsigned int, so a larger input cannot be handed over in one piece.
  if (size > UINT_MAX) return false;
  out = TVLMMemBlock(CompressStart(size));
  z_stream zs{};
  if (deflateInit(&zs, mode) != Z_OK) return false;
  // Ends the zlib stream on every return, including when a Resize below raises on the memory limit
  // and CompressBuffer catches it.
  struct End {
    z_stream* zs;
    ~End() { deflateEnd(zs); }
  } end{&zs};
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.Data();
  zs.avail_out = static_cast<uInt>(out.Size());
  for (;;) {
    int r = deflate(&zs, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
    if (zs.avail_out == 0) {
      out.Resize(out.Size() + 256);
      // Resize may move the buffer, so the output pointer is rebuilt from total_out instead of
      // being advanced.
      zs.next_out = out.Data() + zs.total_out;
      zs.avail_out = 256;
    } else if (r == Z_BUF_ERROR) {
      return false;
    }
  }
  outSize = zs.total_out;
  return true;
}

bool ZlibDecompress(const uint8_t* data, size_t size, size_t expected, TVLMMemBlock& out,
                    size_t& outSize) {
  if (size > UINT_MAX) return false;
  size_t step = RoundUp256(size);
  // zlib starts at the expected size only when it is 1..10000, otherwise at the step. Example:
  // 3000 input bytes expecting 102400 give a step of 3072, so the buffer goes 3072, 6144 and so
  // on, capped at 102401.
  Output output(out, expected >= 1 && expected <= 10000 ? expected : step, step, expected);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.Data();
  zs.avail_out = static_cast<uInt>(out.Size());
  for (;;) {
    int r = inflate(&zs, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
    if (zs.avail_out == 0) {
      if (!output.Grow(zs.total_out)) return false;
      zs.next_out = out.Data() + zs.total_out;
      zs.avail_out = static_cast<uInt>(out.Size() - zs.total_out);
    } else if (zs.avail_in == 0) {
      return false;  // the input ended before the stream did
    }
  }
  outSize = zs.total_out;
  return true;
}

// bzip2 reports its output count as two 32-bit halves; this joins them into the one count used
// both to repoint the output and as the result.
uint64_t BzTotalOut(const bz_stream& bs) {
  return (static_cast<uint64_t>(bs.total_out_hi32) << 32) | bs.total_out_lo32;
}

bool BzipCompress(uint8_t mode, const uint8_t* data, size_t size, TVLMMemBlock& out,
                  size_t& outSize) {
  if (size > UINT_MAX) return false;
  out = TVLMMemBlock(CompressStart(size));
  bz_stream bs{};
  // The mode is bzip2's block size in 100k units, which the library accepts only for 1-9;
  // verbosity 0 and work factor 0 select its defaults.
  if (BZ2_bzCompressInit(&bs, mode, 0, 0) != BZ_OK) return false;
  struct End {
    bz_stream* bs;
    ~End() { BZ2_bzCompressEnd(bs); }
  } end{&bs};
  bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  bs.avail_in = static_cast<unsigned>(size);
  bs.next_out = reinterpret_cast<char*>(out.Data());
  bs.avail_out = static_cast<unsigned>(out.Size());
  for (;;) {
    int r = BZ2_bzCompress(&bs, BZ_FINISH);
    if (r == BZ_STREAM_END) break;
    // While finishing, bzip2 returns BZ_FINISH_OK as long as output is pending, so any code other
    // than that or BZ_STREAM_END is a failure.
    if (r != BZ_FINISH_OK) return false;
    if (bs.avail_out == 0) {
      out.Resize(out.Size() + 256);
      bs.next_out = reinterpret_cast<char*>(out.Data() + BzTotalOut(bs));
      bs.avail_out = 256;
    }
  }
  outSize = BzTotalOut(bs);
  return true;
}

bool BzipDecompress(const uint8_t* data, size_t size, size_t expected, TVLMMemBlock& out,
                    size_t& outSize) {
  if (size > UINT_MAX) return false;
  size_t step = RoundUp256(size);
  // Unlike zlib, bzip2 and PPM start at any nonzero expected size, however large.
  Output output(out, expected != 0 ? expected : step, step, expected);
  bz_stream bs{};
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return false;
  struct End {
    bz_stream* bs;
    ~End() { BZ2_bzDecompressEnd(bs); }
  } end{&bs};
  bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  bs.avail_in = static_cast<unsigned>(size);
  bs.next_out = reinterpret_cast<char*>(out.Data());
  bs.avail_out = static_cast<unsigned>(out.Size());
  for (;;) {
    int r = BZ2_bzDecompress(&bs);
    if (r == BZ_STREAM_END) break;
    if (r != BZ_OK) return false;
    if (bs.avail_out == 0) {
      uint64_t used = BzTotalOut(bs);
      if (!output.Grow(used)) return false;
      bs.next_out = reinterpret_cast<char*>(out.Data() + used);
      bs.avail_out = static_cast<unsigned>(out.Size() - used);
    } else if (bs.avail_in == 0) {
      return false;  // the input ended before the stream did
    }
  }
  outSize = BzTotalOut(bs);
  return true;
}

// The byte order is little-endian whatever the host, so the parameter word reads back the same on
// any machine.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool PPMCompress(uint8_t mode, const uint8_t* data, size_t size, TVLMMemBlock& out,
                 size_t& outSize) {
  TVLMPPMParameters parameters;
  if (!PPMParametersForMode(mode, parameters)) return false;
  // PPM gets a fixed buffer: 1000 input bytes give 1000 + 50 + 50 = 1100 bytes, the first 4 for
  // the parameter word and 1096 for the coder.
  out = TVLMMemBlock(size + size / 20 + 50);
  PutLE32(out.Data(), PPMParameterWord(parameters));
  TVLMPPMEncoder encoder(parameters.maxOrder, size_t{parameters.memoryMB} << 20, out.Data() + 4,
                         out.Size() - 4);
  encoder.Encode(data, size);
  if (!encoder.Finish()) return false;
  outSize = 4 + encoder.OutputSize();
  return true;
}

bool PPMDecompress(const uint8_t* data, size_t size, size_t expected, TVLMMemBlock& out,
                   size_t& outSize) {
  TVLMPPMParameters parameters;
  // The model parameters come from the stored word, not from a mode, because the decoder must use
  // the same order and memory as the encoder did.
  if (size < 4 || !PPMParametersFromWord(GetLE32(data), parameters)) return false;
  size_t step = RoundUp256(size);
  Output output(out, expected != 0 ? expected : step, step, expected);
  TVLMPPMDecoder decoder(parameters.maxOrder, size_t{parameters.memoryMB} << 20, data + 4,
                         size - 4);
  size_t used = 0;
  for (;;) {
    int symbol = decoder.Decode();
    if (symbol == TVLMPPMDecoder::kEnd) break;
    if (symbol == TVLMPPMDecoder::kError) return false;
    // Symbols arrive one at a time, so the buffer grows only when every byte of it is in use.
    if (used == out.Size() && !output.Grow(used)) return false;
    out.Data()[used++] = static_cast<uint8_t>(symbol);
  }
  outSize = used;
  return true;
}

}  // namespace

std::string_view CompressionAlgorithmName(uint8_t algorithm) {
  // Ids 0-3 index kNames; any other id gives an empty view.
  return algorithm < 4 ? kNames[algorithm] : std::string_view();
}

uint8_t CompressionAlgorithmFromName(std::string_view name) {
  std::string upper(name);
  // Upper-casing makes the match case-insensitive, so "zlib" gives 1; an unknown name falls
  // through to 0, the same result as "NONE".
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (uint8_t id = 0; id < 4; ++id)
    if (upper == kNames[id]) return id;
  return kVLMCompressionNone;
}

uint32_t DefaultBLOBBlockSize(uint8_t mode) {
  if (mode == 0) return 102400;
  if (mode <= 3) return 524288;
  if (mode <= 6) return 1048576;
  return 1572864;
}

bool CompressBuffer(uint8_t algorithm, uint8_t mode, const void* data, size_t size,
                    TVLMMemBlock& out, size_t& outSize) {
  // Set before any check so every failure leaves outSize 0; algorithm 0 and unknown ids reach the
  // default case. After a failure `out` may already hold a new allocation in place of its old
  // contents.
  outSize = 0;
  if (size == 0 || data == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Allocations through the memory manager raise on its limit or on a failed allocation; catching
  // everything here keeps the promise that the helpers never raise.
  try {
    switch (algorithm) {
      case kVLMCompressionZlib:
        return ZlibCompress(mode, bytes, size, out, outSize);
      case kVLMCompressionBzip:
        return BzipCompress(mode, bytes, size, out, outSize);
      case kVLMCompressionPPM:
        return PPMCompress(mode, bytes, size, out, outSize);
      default:
        return false;
    }
  } catch (...) {
    // Memory manager limits and allocation failures: the callers report a failed compression.
    outSize = 0;
    return false;
  }
}

bool DecompressBuffer(uint8_t algorithm, const void* data, size_t size, size_t expectedSize,
                      TVLMMemBlock& out, size_t& outSize) {
  outSize = 0;
  if (size == 0 || data == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  try {
    bool ok;
    switch (algorithm) {
      case kVLMCompressionZlib:
        ok = ZlibDecompress(bytes, size, expectedSize, out, outSize);
        break;
      case kVLMCompressionBzip:
        ok = BzipDecompress(bytes, size, expectedSize, out, outSize);
        break;
      case kVLMCompressionPPM:
        ok = PPMDecompress(bytes, size, expectedSize, out, outSize);
        break;
      default:
        ok = false;
    }
    if (!ok) outSize = 0;
    return ok;
  } catch (...) {
    outSize = 0;
    return false;
  }
}

}  // namespace vlm
