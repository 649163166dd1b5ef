// The database file object: opening and creating with share modes, positioned reads and writes,
// size, truncation and flushing, byte-range locks, the lost-handle reopen and the header search.
#include "engine/file/database_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/file/exception.h"
#include "engine/file/file_header_layout.h"
#include "engine/file/lock_wait.h"

namespace vlm {
namespace {

// Reserved lock bytes that emulate share modes. An opener holds read locks on the bytes that
// describe its access and what it denies others; a new opener is refused when its access meets
// an existing denial or its denial meets an existing access.
constexpr int64_t kShareBase = int64_t{1} << 62;
constexpr int64_t kHasRead = kShareBase + 0;
constexpr int64_t kHasWrite = kShareBase + 1;
constexpr int64_t kDeniesRead = kShareBase + 2;
constexpr int64_t kDeniesWrite = kShareBase + 3;

constexpr int kReopenAttempts = 3;

// Our own error number for a name that is not a regular file (a device, a FIFO, a socket), since
// no system error says that plainly. Messages show it as EINVAL with a text of its own.
constexpr int kNotRegularFile = -2;

int ShownErrorCode(int error) {
  return error == kNotRegularFile ? EINVAL : error;
}

std::string SystemErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "Unknown error";
}

// True when another open file description holds a lock that overlaps the range.
bool OthersHold(int fd, int64_t position, int64_t length) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = position;
  probe.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;  // cannot tell: assume held
  return probe.l_type != F_UNLCK;
}

bool SetOfdLock(int fd, int64_t position, int64_t length, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = position;
  lock.l_len = length;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool ShareConflict(int fd, bool reads, bool writes, bool deniesRead, bool deniesWrite) {
  return (reads && OthersHold(fd, kDeniesRead, 1)) || (writes && OthersHold(fd, kDeniesWrite, 1)) ||
         (deniesRead && OthersHold(fd, kHasRead, 1)) ||
         (deniesWrite && OthersHold(fd, kHasWrite, 1));
}

bool IsContentionError(int error) {
  return error == EAGAIN || error == EACCES;
}

}  // namespace

TVLMDatabaseFile::TVLMDatabaseFile(std::shared_ptr<TVLMFileOps> ops) : ops_(std::move(ops)) {}

TVLMDatabaseFile::~TVLMDatabaseFile() {
  if (fd_ >= 0) ops_->Close(fd_);  // never throws; closing drops every lock of the descriptor
}

void TVLMDatabaseFile::CheckOpen(const char* operation) const {
  if (fd_ < 0)
    throw EVLMException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TVLMDatabaseFile::CheckClosed(const char* operation) const {
  if (fd_ >= 0)
    throw EVLMException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
}

bool TVLMDatabaseFile::TakeShareLocks(int fd, int access, int share) {
  const bool reads = true;
  const bool writes = access == kAccessReadWrite;
  const bool deniesRead = share == kShareNone;
  const bool deniesWrite = share == kShareNone || share == kShareRead;
  if (ShareConflict(fd, reads, writes, deniesRead, deniesWrite)) return false;
  bool ok = SetOfdLock(fd, kHasRead, 1, F_RDLCK);
  if (ok && writes) ok = SetOfdLock(fd, kHasWrite, 1, F_RDLCK);
  if (ok && deniesRead) ok = SetOfdLock(fd, kDeniesRead, 1, F_RDLCK);
  if (ok && deniesWrite) ok = SetOfdLock(fd, kDeniesWrite, 1, F_RDLCK);
  // Two openers may have passed the first check at the same moment; look again now that our
  // own bytes are visible to them, so at most one of the two keeps the file.
  if (!ok || ShareConflict(fd, reads, writes, deniesRead, deniesWrite)) {
    SetOfdLock(fd, kShareBase, 4, F_UNLCK);
    return false;
  }
  return true;
}

int TVLMDatabaseFile::OpenDescriptor(const std::string& fileName, int access, int share, int flags,
                                     int& error) {
  // O_NONBLOCK: a FIFO without a writer would otherwise block right here. The type test below
  // refuses it (and devices, directories, sockets) before a single byte is read.
  flags |= (access == kAccessRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  int fd = ops_->Open(fileName.c_str(), flags, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
    ops_->Close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    ops_->Close(fd);
    return -1;
  }
  const int statusFlags = fcntl(fd, F_GETFL);
  if (statusFlags != -1) fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
  if (!TakeShareLocks(fd, access, share)) {
    ops_->Close(fd);
    error = EBUSY;  // the file is open elsewhere in a mode that excludes this one
    return -1;
  }
  return fd;
}

void TVLMDatabaseFile::Create(const std::string& fileName) {
  CheckClosed("CreateFile");
  if (fileName.empty()) throw EVLMException(30374, "Cannot create file with blank FileName");
  auto fail = [&](int error) {
    throw EVLMException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {fileName, ShownErrorCode(error), SystemErrorText(error)});
  };
  struct stat st;
  if (stat(fileName.c_str(), &st) == 0) {
    // Only a file is ever replaced: never a device, a FIFO or a folder that happens to carry
    // the name.
    if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile);
    // Replacing a file that another holder has open would pull it from under them.
    int probe = ops_->Open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (probe >= 0) {
      bool inUse = OthersHold(probe, kHasRead, 1);
      ops_->Close(probe);
      if (inUse) fail(EBUSY);
    }
    chmod(fileName.c_str(), (st.st_mode | S_IWUSR) & 07777);  // clear "read-only"
    if (unlink(fileName.c_str()) != 0) fail(errno);
  }
  int error = 0;
  int fd = OpenDescriptor(fileName, kAccessReadWrite, kShareNone, O_CREAT | O_EXCL, error);
  if (fd < 0) fail(error);
  fd_ = fd;
  fileName_ = fileName;
  access_ = kAccessReadWrite;
  share_ = kShareNone;
  position_ = 0;
  connectionLost_ = false;
  heldLocks_.clear();
}

void TVLMDatabaseFile::Open(const std::string& fileName, int access, int share) {
  CheckClosed("OpenFile");
  if (access != kAccessRead && access != kAccessReadWrite)
    throw EVLMException(30366, "Unknown Access mode: '%d'", {access});
  if (share != kShareNone && share != kShareReadWrite && share != kShareRead)
    throw EVLMException(30367, "Unknown Share mode: '%d'", {share});
  int error = 0;
  int fd = OpenDescriptor(fileName, access, share, 0, error);
  if (fd < 0)
    throw EVLMException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                        {fileName, ShownErrorCode(error), SystemErrorText(error)});
  fd_ = fd;
  fileName_ = fileName;
  access_ = access;
  share_ = share;
  position_ = 0;
  connectionLost_ = false;
  heldLocks_.clear();
}

void TVLMDatabaseFile::Close() {
  CheckOpen("CloseFile");
  int fd = fd_;
  fd_ = -1;
  heldLocks_.clear();
  nesting_ = 0;
  if (ops_->Close(fd) != 0) {
    int error = errno;
    throw EVLMException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {fileName_, error, SystemErrorText(error)});
  }
}

int64_t TVLMDatabaseFile::SizeOrMinus1() {
  return fd_ >= 0 ? ops_->Size(fd_) : -1;
}

bool TVLMDatabaseFile::HandleLost() {
  return SizeOrMinus1() < 0;
}

bool TVLMDatabaseFile::Reopen() {
  if (!fileName_.size()) return false;
  ops_->Close(fd_);
  fd_ = -1;
  int fd = -1;
  int error = 0;
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    fd = OpenDescriptor(fileName_, access_, share_, 0, error);
    if (fd >= 0) break;
    if (attempt + 1 < kReopenAttempts)
      std::this_thread::sleep_for(std::chrono::milliseconds(ReopenPauseMs()));
  }
  if (fd < 0) {
    // Leave the object closed rather than pointing at a dead descriptor.
    heldLocks_.clear();
    return false;
  }
  fd_ = fd;
  // The old descriptor's locks died with it; a lock we believed we held must be ours again
  // before anything continues, or two holders would share a mutex byte.
  const short type = access_ == kAccessReadWrite ? F_WRLCK : F_RDLCK;
  for (const auto& [position, length] : heldLocks_) {
    if (!SetOfdLock(fd_, position, length, type)) {
      int lockError = errno;
      ops_->Close(fd_);
      fd_ = -1;
      heldLocks_.clear();
      throw EVLMException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                          {fileName_, lockError, SystemErrorText(lockError)});
    }
  }
  connectionLost_ = false;
  return true;
}

size_t TVLMDatabaseFile::ReadOnce(void* buffer, int64_t position, size_t count, int& error) {
  error = 0;
  if (position < 0) {
    error = EINVAL;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ops_->PRead(fd_, out + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return done;
    }
    if (n == 0) break;  // end of file: a short read, not an error here
    done += static_cast<size_t>(n);
  }
  position_ = position + static_cast<int64_t>(done);
  return done;
}

bool TVLMDatabaseFile::WriteOnce(const void* buffer, int64_t position, size_t count, int& error) {
  error = 0;
  if (position < 0) {
    error = EINVAL;
    return false;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ops_->PWrite(fd_, in + done, count - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  position_ = position + static_cast<int64_t>(done);
  return true;
}

void TVLMDatabaseFile::RaiseRead(int32_t code, int64_t position, size_t count, int error) {
  throw EVLMException(code,
                      "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {fileName_, position, static_cast<uint64_t>(count), position_, SizeOrMinus1(),
                       error, SystemErrorText(error)});
}

void TVLMDatabaseFile::RaiseWrite(int32_t code, int64_t position, size_t count, int error) {
  throw EVLMException(code,
                      "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {fileName_, position, static_cast<uint64_t>(count), position_, SizeOrMinus1(),
                       error, SystemErrorText(error)});
}

size_t TVLMDatabaseFile::ReadBuffer(void* buffer, int64_t position, size_t count,
                                    int32_t nativeCode) {
  CheckOpen("ReadBuffer");
  int error = 0;
  for (int round = 0; round < 2; ++round) {
    size_t n = ReadOnce(buffer, position, count, error);
    if (error == 0) return n;
    // A region locked by another process does not block reads on this system; the second
    // try covers transient failures.
    n = ReadOnce(buffer, position, count, error);
    if (error == 0) return n;
    if (round == 0 && !(HandleLost() && Reopen())) break;
  }
  RaiseRead(nativeCode, position, count, error);
}

void TVLMDatabaseFile::WriteBuffer(const void* buffer, int64_t position, size_t count,
                                   int32_t nativeCode) {
  CheckOpen("WriteBuffer");
  if (observer_) observer_(position, static_cast<int64_t>(count));
  int error = 0;
  if (WriteOnce(buffer, position, count, error)) return;
  if (HandleLost() && Reopen() && WriteOnce(buffer, position, count, error)) return;
  if (fd_ < 0) error = error ? error : EBADF;
  RaiseWrite(nativeCode, position, count, error);
}

void TVLMDatabaseFile::SetPosition(int64_t position, int32_t nativeCode) {
  CheckOpen("SetPosition");
  for (int round = 0; round < 2; ++round) {
    if (position >= 0 && ops_->Seek(fd_, static_cast<off_t>(position), SEEK_SET) == position) {
      position_ = position;
      return;
    }
    if (round == 0 && !(HandleLost() && Reopen())) break;
  }
  throw EVLMException(nativeCode ? nativeCode : 30372,
                      "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, "
                      "FileSize = %d",
                      {position, fileName_, position_, SizeOrMinus1()});
}

int64_t TVLMDatabaseFile::GetPosition() {
  CheckOpen("GetPosition");
  return position_;
}

int64_t TVLMDatabaseFile::GetSize() {
  CheckOpen("GetSize");
  int64_t size = ops_->Size(fd_);
  if (size < 0) {
    int error = errno;
    if (Reopen()) size = ops_->Size(fd_);
    if (size < 0)
      throw EVLMException(30371,
                          "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                          {fileName_, error, SystemErrorText(error)});
  }
  return size;
}

void TVLMDatabaseFile::SetSize(int64_t size) {
  CheckOpen("SetSize");
  int error = EINVAL;
  if (size >= 0 && observer_) {
    const int64_t current = GetSize();
    if (size < current) observer_(size, current - size);
  }
  if (size >= 0) {
    if (ops_->Truncate(fd_, static_cast<off_t>(size)) == 0) return;
    error = errno;
    if (HandleLost() && Reopen() && ops_->Truncate(fd_, static_cast<off_t>(size)) == 0) return;
    if (fd_ >= 0) error = errno;
  }
  throw EVLMException(30370,
                      "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                      {fileName_, size, error, SystemErrorText(error)});
}

void TVLMDatabaseFile::FlushFileBuffers() {
  CheckOpen("FlushFileBuffers");
  if (ops_->Sync(fd_) == 0) return;
  int error = errno;
  throw EVLMException(30379,
                      "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                      {fileName_, error, SystemErrorText(error)});
}

bool TVLMDatabaseFile::RegistryOverlaps(int64_t position, int64_t length) const {
  auto it = heldLocks_.upper_bound(position);
  if (it != heldLocks_.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second > position) return true;
  }
  return it != heldLocks_.end() && it->first < position + length;
}

bool TVLMDatabaseFile::TrySetLock(int64_t position, int64_t length, short type) {
  return SetOfdLock(fd_, position, length, type);
}

bool TVLMDatabaseFile::LockByte(int64_t position, int64_t length) {
  CheckOpen("LockByte");
  if (position < 0 || length <= 0 || RegistryOverlaps(position, length)) return false;
  const short type = access_ == kAccessReadWrite ? F_WRLCK : F_RDLCK;
  for (int round = 0; round < 2; ++round) {
    if (TrySetLock(position, length, type)) {
      heldLocks_[position] = length;
      return true;
    }
    if (IsContentionError(errno)) return false;  // another holder has it
    connectionLost_ = true;
    if (round == 0 && !(HandleLost() && Reopen())) return false;
  }
  return false;
}

bool TVLMDatabaseFile::UnlockByte(int64_t position, int64_t length) {
  CheckOpen("UnlockByte");
  auto it = heldLocks_.find(position);
  if (it == heldLocks_.end() || it->second != length) return nesting_ > 0;
  for (int round = 0; round < 2; ++round) {
    if (TrySetLock(position, length, F_UNLCK)) {
      heldLocks_.erase(position);
      return true;
    }
    connectionLost_ = true;
    // A reopen takes the registered locks again, so the unlock is simply repeated.
    if (round == 0 && !(HandleLost() && Reopen())) break;
  }
  if (fd_ < 0) heldLocks_.erase(position);
  return nesting_ > 0;
}

bool TVLMDatabaseFile::IsRegionLocked(int64_t position, int64_t length) {
  CheckOpen("IsRegionLocked");
  if (RegistryOverlaps(position, length)) return true;
  return SystemLockConflicts(position, length);
}

bool TVLMDatabaseFile::SystemLockConflicts(int64_t position, int64_t length) {
  return OthersHold(fd_, position, length);
}

bool TVLMDatabaseFile::WaitLockByte(int64_t position, int64_t length) {
  return WaitForLock([&] { return LockByte(position, length); });
}

bool TVLMDatabaseFile::FindHeader(int64_t& headerPosition) {
  CheckOpen("FindHeader");
  const int64_t saved = position_;
  auto matchesAt = [](const uint8_t* p) {
    int16_t size = static_cast<int16_t>(p[16] | (p[17] << 8));
    return std::memcmp(p, kVLMSignature.data(), kVLMSignature.size()) == 0 &&
           size == kVLMMainHeaderSize;
  };
  headerPosition = 0;
  bool found = false;
  uint8_t first[92];
  if (ReadBuffer(first, 0, sizeof first, 10464) >= 18 && matchesAt(first)) {
    found = true;
  } else {
    // Windows of 10000 bytes overlapping by 16. Each read takes 2 bytes more than the window
    // so a signature ending at the window's edge still has its size field to test; without
    // them one offset per window would never be tested.
    constexpr size_t kWindow = 10000;
    constexpr int64_t kStep = kWindow - 16;
    // The scan never reads past the size the file had when it began, so it ends even if the
    // file keeps growing or a read keeps answering.
    const int64_t size = GetSize();
    std::vector<uint8_t> window(kWindow + 2);
    for (int64_t start = 0; start < size && !found; start += kStep) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(window.size(), size - start));
      size_t n = ReadBuffer(window.data(), start, want, 10464);
      for (size_t i = 0; i + 16 <= std::min(n, kWindow) && i + 18 <= n && !found; ++i) {
        if (matchesAt(window.data() + i)) {
          headerPosition = start + static_cast<int64_t>(i);
          found = true;
        }
      }
      if (n <= kWindow) break;
    }
  }
  position_ = saved;
  return found;
}

void TVLMDatabaseFile::OpenNested() {
  if (nesting_++ == 0 && fd_ < 0) Open(fileName_, access_, share_);
}

void TVLMDatabaseFile::CloseNested() {
  if (nesting_ > 0 && --nesting_ == 0 && fd_ >= 0) Close();
}

}  // namespace vlm
