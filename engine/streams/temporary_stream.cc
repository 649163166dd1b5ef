// A memory stream that moves into a temporary file once it grows beyond 1 MB.
#include "engine/streams/temporary_stream.h"

#include "engine/file/exception.h"

namespace vlm {

// The memory stream starts empty with the same block size and stays the current stream until
// MoveToFile sets file_.
TVLMTemporaryStream::TVLMTemporaryStream(bool disableTempFiles, uint32_t blockSize)
    : TVLMStream(blockSize), disableTempFiles_(disableTempFiles), memory_(0, blockSize) {}

void TVLMTemporaryStream::MoveToFile() {
  std::unique_ptr<TVLMFileStream> file = TVLMFileStream::CreateTemporary();
  int64_t size = memory_.Size();
  int64_t position = memory_.Position();
  // The whole memory content is written in one call; a size of 0 skips the write and leaves an
  // empty file.
  if (size > 0 && file->Write(memory_.Memory(), size) != size)
    throw EVLMException(10097,
                        "Cannot write to stream. Position = %d, Stream size = %d, "
                        "Block size = %d, Bytes Write = %d",
                        {int64_t{0}, file->Size(), size, file->Size()});
  file->Seek(position, TVLMSeekOrigin::kBeginning);
  // The memory is emptied and file_ assigned only after the copy, so a failed write leaves the
  // stream in memory with its content.
  memory_.SetSize(0);
  file_ = std::move(file);
}

int64_t TVLMTemporaryStream::Read(void* buffer, int64_t count) {
  return Current().Read(buffer, count);
}

int64_t TVLMTemporaryStream::Write(const void* buffer, int64_t count) {
  // The check uses where the write ends, not the current size. At position 1048000 a 1000-byte
  // write ends at 1049000, beyond 1048576, so the move happens first; once in a file the check is
  // skipped.
  if (!file_ && !disableTempFiles_ && count > 0 && memory_.Position() + count > kMemoryLimit)
    MoveToFile();
  return Current().Write(buffer, count);
}

int64_t TVLMTemporaryStream::Seek(int64_t offset, TVLMSeekOrigin origin) {
  return Current().Seek(offset, origin);
}

int64_t TVLMTemporaryStream::Size() {
  return Current().Size();
}

void TVLMTemporaryStream::SetSize(int64_t size) {
  if (!file_ && !disableTempFiles_ && size > kMemoryLimit) MoveToFile();
  Current().SetSize(size);
}

}  // namespace vlm
