// Block-wise copy between engine streams.
#include "engine/streams/stream.h"

#include <algorithm>

#include "engine/file/exception.h"
#include "engine/streams/memory_manager.h"

namespace vlm {

namespace {
// Shared by both zero-size checks, which raise with different codes: 10419 from the constructor,
// 10418 from SetBlockSize.
constexpr const char* kBlockSizeZero = "Stream block size = 0 is not allowed";
}

TVLMStream::TVLMStream(uint32_t blockSize) : blockSize_(blockSize) {
  if (blockSize == 0) throw EVLMException(10419, kBlockSizeZero, {});
}

TVLMStream::~TVLMStream() = default;

void TVLMStream::SetBlockSize(uint32_t blockSize) {
  if (blockSize == 0) throw EVLMException(10418, kBlockSizeZero, {});
  blockSize_ = blockSize;
}

// CopyFrom and CopyTo both run Copy on this object, so the block size and OnProgress are always
// this stream's, whichever way the bytes go.
int64_t TVLMStream::CopyFrom(TVLMStream& source, int64_t count, int32_t readError,
                             int32_t writeError) {
  return Copy(source, *this, count, readError, writeError);
}

int64_t TVLMStream::CopyTo(TVLMStream& target, int64_t count, int32_t readError,
                           int32_t writeError) {
  return Copy(*this, target, count, readError, writeError);
}

int64_t TVLMStream::Copy(TVLMStream& source, TVLMStream& target, int64_t count, int32_t readError,
                         int32_t writeError) {
  // A negative count means the rest of the source. The clamp keeps a position past the end, which
  // Seek allows, from giving a negative count: size 100 at position 130 copies 0 bytes.
  if (count < 0) count = std::max<int64_t>(0, source.Size() - source.Position());
  if (count == 0) return 0;
  // The buffer is never larger than the copy, so 500 bytes with the default block size allocate
  // 500, not 102400.
  TVLMMemBlock buffer(static_cast<size_t>(std::min<int64_t>(blockSize_, count)));
  int64_t done = 0;
  while (done < count) {
    int64_t piece = std::min<int64_t>(static_cast<int64_t>(buffer.Size()), count - done);
    // Positions are taken before each call because the read and write move them, and the error
    // text reports where the piece began.
    int64_t position = source.Position();
    int64_t got = source.Read(buffer.Data(), piece);
    if (got != piece)
      throw EVLMException(readError,
                          "Cannot read from stream. Position = %d, Stream size = %d, "
                          "Block size = %d, Bytes Read = %d",
                          {position, source.Size(), piece, got});
    position = target.Position();
    int64_t put = target.Write(buffer.Data(), piece);
    if (put != piece)
      throw EVLMException(writeError,
                          "Cannot write to stream. Position = %d, Stream size = %d, "
                          "Block size = %d, Bytes Write = %d",
                          {position, target.Size(), piece, put});
    done += piece;
    if (OnProgress) {
      bool continueCopy = true;
      // This is an integer percentage of the whole count: 102400 of 250000 bytes gives 40.
      OnProgress(*this, static_cast<int>(done * 100 / count), continueCopy);
      // Stopping returns the bytes copied so far.
      if (!continueCopy) break;
    }
  }
  return done;
}

}  // namespace vlm
