// The system calls under TVLMDatabaseFile, behind a small interface so that tests can inject
// I/O errors, short transfers and lost descriptors without touching a real disk fault.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vlm {

// Each call returns what the system call returns and leaves the error in errno.
class TVLMFileOps {
 public:
  virtual ~TVLMFileOps() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t PRead(int fd, void* buffer, size_t count, off_t position);
  virtual ssize_t PWrite(int fd, const void* buffer, size_t count, off_t position);
  virtual off_t Seek(int fd, off_t position, int whence);
  // The file's size, or -1 when the descriptor no longer works.
  virtual int64_t Size(int fd);
  virtual int Truncate(int fd, off_t size);
  virtual int Sync(int fd);
};

// The process-wide default: the plain POSIX calls.
std::shared_ptr<TVLMFileOps> DefaultFileOps();

}  // namespace vlm
