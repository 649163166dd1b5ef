// The plain POSIX calls behind TVLMFileOps.
#include "engine/file/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

int TVLMFileOps::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int TVLMFileOps::Close(int fd) {
  return ::close(fd);
}
ssize_t TVLMFileOps::PRead(int fd, void* buffer, size_t count, off_t position) {
  return ::pread(fd, buffer, count, position);
}
ssize_t TVLMFileOps::PWrite(int fd, const void* buffer, size_t count, off_t position) {
  return ::pwrite(fd, buffer, count, position);
}
off_t TVLMFileOps::Seek(int fd, off_t position, int whence) {
  return ::lseek(fd, position, whence);
}
// A failing fstat yields -1, so a lost descriptor is not taken for an empty file.
int64_t TVLMFileOps::Size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}
int TVLMFileOps::Truncate(int fd, off_t size) {
  return ::ftruncate(fd, size);
}
// fdatasync flushes the data and the metadata needed to read it back, such as the size, but not
// times.
int TVLMFileOps::Sync(int fd) {
  return ::fdatasync(fd);
}

// One instance is built on the first call, and the C++ language makes that initialization
// thread-safe; every caller shares it.
std::shared_ptr<TVLMFileOps> DefaultFileOps() {
  static const std::shared_ptr<TVLMFileOps> ops = std::make_shared<TVLMFileOps>();
  return ops;
}

}  // namespace vlm
