// A stream for intermediate bytes: kept in memory while small, moved to a temporary file once
// it would grow beyond 1 MB, so large values and results do not hold the process's memory.
//
// The move happens at most once, keeps the content and the position, and frees the memory. With
// temporary files disabled the stream stays in memory whatever its size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/streams/file_stream.h"
#include "engine/streams/memory_stream.h"
#include "engine/streams/stream.h"

namespace vlm {

class TVLMTemporaryStream : public TVLMStream {
 public:
  static constexpr int64_t kMemoryLimit = 1048576;

  explicit TVLMTemporaryStream(bool disableTempFiles = false,
                               uint32_t blockSize = kDefaultBlockSize);

  int64_t Read(void* buffer, int64_t count) override;
  // Moves to a temporary file first when the write would pass kMemoryLimit (10104 when the file
  // cannot be created).
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override;
  int64_t Size() override;
  // Growing beyond kMemoryLimit moves to a temporary file like a write.
  void SetSize(int64_t size) override;

  bool InFile() const { return file_ != nullptr; }
  bool DisableTempFiles() const { return disableTempFiles_; }
  // The temporary file (already unlinked), or nullptr while in memory.
  TVLMFileStream* File() { return file_.get(); }

 private:
  void MoveToFile();
  TVLMStream& Current() { return file_ ? static_cast<TVLMStream&>(*file_) : memory_; }

  bool disableTempFiles_;
  TVLMMemoryStream memory_;
  std::unique_ptr<TVLMFileStream> file_;
};

}  // namespace vlm
