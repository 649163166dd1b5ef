// A stream over an operating-system file, used for temporary files (spilled values and
// temporary tables) and for plain files the engine copies.
//
// Files are opened for reading and writing without sharing unless a mode says otherwise.
// Sharing is emulated with an open-file-description lock on a byte far beyond any data, so a
// conflicting open of the same file fails here as it would on a system with share modes.
// Temporary files are created with mkstemp in $TMPDIR (default /tmp), named "VLM" plus a unique
// suffix, and unlinked at once: they vanish when the stream closes, even after a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/streams/stream.h"

namespace vlm {

// Modes of TVLMFileStream: kFileCreate, or one access value combined with one share value.
enum : uint32_t {
  kFileCreate = 0xFF00,  // create new, replacing an existing file; read and write, no sharing
  kFileOpenRead = 0x0000,
  kFileOpenWrite = 0x0001,
  kFileOpenReadWrite = 0x0002,
  kFileShareExclusive = 0x0010,
  kFileShareDenyWrite = 0x0020,
  kFileShareDenyNone = 0x0040,
};

class TVLMFileStream : public TVLMStream {
 public:
  // Creates (kFileCreate; failure 10104 "Cannot create file. FileName = %s") or opens an
  // existing file (failure 10105 "Cannot open file. FileName = %s, Mode = %d").
  TVLMFileStream(const std::string& fileName, uint32_t mode,
                 uint32_t blockSize = kDefaultBlockSize);
  // A new temporary file in `directory` (empty: $TMPDIR or /tmp) whose name starts with
  // `prefix`; it is deleted on close. Failure raises 10104.
  static std::unique_ptr<TVLMFileStream> CreateTemporary(const std::string& directory = "",
                                                         const std::string& prefix = "VLM");
  ~TVLMFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TVLMSeekOrigin origin) override;
  int64_t Size() override;
  // Raises 10093 "Invalid stream size = %d. Should be = %d" when the file cannot be resized.
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 private:
  TVLMFileStream(int fd, std::string fileName, uint32_t blockSize);

  int fd_ = -1;
  std::string fileName_;
  int64_t position_ = 0;
};

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
std::string VLMTemporaryDirectory();

}  // namespace vlm
