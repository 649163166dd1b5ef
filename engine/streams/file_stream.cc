// A stream over an operating-system file, with positioned reads and writes.
#include "engine/streams/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/file/exception.h"

namespace vlm {
namespace {

// The byte whose lock stands for the share mode; no file of the engine reaches it.
constexpr off_t kShareLockOffset = off_t{1} << 62;

// An open-file-description lock belongs to this descriptor, not to the process, so two opens in
// one process conflict too; F_OFD_SETLK fails at once instead of waiting, and the lock lasts until
// the descriptor closes.
bool LockShare(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockOffset;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

// An empty TMPDIR counts as unset.
std::string VLMTemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

// Adopts a descriptor that is already open and takes no share lock on it.
TVLMFileStream::TVLMFileStream(int fd, std::string fileName, uint32_t blockSize)
    : TVLMStream(blockSize), fd_(fd), fileName_(std::move(fileName)) {}

TVLMFileStream::TVLMFileStream(const std::string& fileName, uint32_t mode, uint32_t blockSize)
    : TVLMStream(blockSize), fileName_(fileName) {
  if (mode == kFileCreate) {
    // O_TRUNC empties an existing file before the lock is tried, so a failed lock still leaves
    // that file empty.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || !LockShare(fd_, F_WRLCK)) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      throw EVLMException(10104, "Cannot create file. FileName = %s", {fileName});
    }
    return;
  }
  // Bits 0-1 give the access and bits 4-7 the share: kFileOpenRead | kFileShareDenyWrite (0x20)
  // gives access 0 and share 0x20, a read-only descriptor with a read lock.
  uint32_t access = mode & 0x3;
  uint32_t share = mode & 0xF0;
  int flags = access == kFileOpenRead ? O_RDONLY : access == kFileOpenWrite ? O_WRONLY : O_RDWR;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  bool ok = fd_ >= 0 && access <= kFileOpenReadWrite;
  if (ok) {
    // Exclusive opens hold the share byte for writing (a read-only descriptor can only take a
    // read lock); every other open holds it for reading, so an exclusive open fails meanwhile.
    bool exclusive = share == kFileShareExclusive || share == 0;
    // kFileShareDenyWrite and kFileShareDenyNone both take a read lock, so here they coexist with
    // each other and with read-only exclusive opens.
    short type = exclusive && access != kFileOpenRead ? F_WRLCK : F_RDLCK;
    ok = LockShare(fd_, type);
  }
  if (!ok) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw EVLMException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, mode});
  }
}

std::unique_ptr<TVLMFileStream> TVLMFileStream::CreateTemporary(const std::string& directory,
                                                                const std::string& prefix) {
  std::string dir = directory.empty() ? VLMTemporaryDirectory() : directory;
  std::string pattern = dir + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp replaces the six X's with a unique suffix; unlinking right after leaves only the
  // descriptor, and the stored name serves messages only.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EVLMException(10104, "Cannot create file. FileName = %s", {pattern});
  ::unlink(name.data());
  return std::unique_ptr<TVLMFileStream>(
      new TVLMFileStream(fd, std::string(name.data()), kDefaultBlockSize));
}

TVLMFileStream::~TVLMFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TVLMFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // pread at position_ + done leaves the descriptor's own offset alone; the loop retries on
    // EINTR and stops at end of file or an error, so a short result cannot tell the two apart.
    ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

int64_t TVLMFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    // Same loop as Read: a short result means pwrite failed or wrote nothing.
    ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

int64_t TVLMFileStream::Seek(int64_t offset, TVLMSeekOrigin origin) {
  int64_t base = origin == TVLMSeekOrigin::kBeginning ? 0
                 : origin == TVLMSeekOrigin::kCurrent ? position_
                                                      : Size();
  // For kEnd a failed fstat makes Size() -1, so the seek returns -1 and keeps the position.
  // Seeking past the end is allowed, and a later write there leaves a gap that reads as zeros.
  if (base < 0 || base + offset < 0) return -1;
  position_ = base + offset;
  return position_;
}

int64_t TVLMFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

void TVLMFileStream::SetSize(int64_t size) {
  // ftruncate fills an extension with zeros; the message gives the current size first, then the
  // requested one.
  if (size < 0 || ::ftruncate(fd_, size) != 0)
    throw EVLMException(10093, "Invalid stream size = %d. Should be = %d", {Size(), size});
  if (position_ > size) position_ = size;
}

}  // namespace vlm
