// The base of the engine's streams: positioned reads and writes of bytes, a size, and a
// block-wise copy between two streams that reports its progress.
//
// Read and Write move as many bytes as they can and return the count, like the system calls
// under them; callers that need all bytes check the count and raise with their own code.
// Each stream has a lock for callers that share it between threads; the stream's operations do
// not take it themselves (REQUIRES: callers that share a stream hold Lock()).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace vlm {

enum class TVLMSeekOrigin { kBeginning, kCurrent, kEnd };

class TVLMStream {
 public:
  static constexpr uint32_t kDefaultBlockSize = 102400;

  // Raises 10419 for a block size of 0.
  explicit TVLMStream(uint32_t blockSize = kDefaultBlockSize);
  virtual ~TVLMStream();
  TVLMStream(const TVLMStream&) = delete;
  TVLMStream& operator=(const TVLMStream&) = delete;

  // Bytes read (0 at or beyond the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Bytes written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // The new position, or -1 when the target is invalid (the position is then unchanged).
  // Positions beyond the end are allowed; a write there fills the gap with zero bytes.
  virtual int64_t Seek(int64_t offset, TVLMSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TVLMSeekOrigin::kCurrent); }

  // The piece size of CopyFrom and CopyTo. Raises 10418 for 0.
  uint32_t BlockSize() const { return blockSize_; }
  void SetBlockSize(uint32_t blockSize);

  // Copies `count` bytes from the source's position to this stream's position, one block at a
  // time; a negative count copies the rest of the source. Returns the bytes copied (fewer only
  // when OnProgress stopped the copy). A short read raises `readError` with "Cannot read from
  // stream. ...", a short write `writeError` with "Cannot write to stream. ...".
  int64_t CopyFrom(TVLMStream& source, int64_t count, int32_t readError, int32_t writeError);
  // The same from this stream into `target`, with this stream's block size and progress.
  int64_t CopyTo(TVLMStream& target, int64_t count, int32_t readError, int32_t writeError);

  // Called after every block of a copy with the percentage done (0..100); setting the flag to
  // false stops the copy.
  std::function<void(TVLMStream& sender, int percentDone, bool& continueCopy)> OnProgress;

  std::recursive_mutex& Lock() { return lock_; }

 private:
  int64_t Copy(TVLMStream& source, TVLMStream& target, int64_t count, int32_t readError,
               int32_t writeError);

  std::recursive_mutex lock_;
  uint32_t blockSize_;
};

}  // namespace vlm
