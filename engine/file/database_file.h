// TVLMDatabaseFile: the engine's only door to the operating-system file of a database.
//
// It opens and creates the file with an access and a share mode, reads and writes byte ranges at
// 64-bit positions, sizes, truncates and flushes the file, and takes byte-range locks that act
// as mutexes between processes and between descriptors of one process. Every failure becomes an
// EVLMException whose native code the caller chooses.
//
// Linux mapping:
// - Byte locks are open-file-description locks (F_OFD_SETLK / F_OFD_GETLK): they belong to this
//   descriptor, so they conflict with other descriptors of the same process and survive the
//   closing of unrelated descriptors of the file. An in-process registry of the ranges held
//   through this object makes a second lock of a held range fail, as exclusive locks must.
// - Share modes are emulated by locks on reserved bytes starting at 2^62, far beyond any page.
// - A lost handle (fstat fails) is reopened with the stored name and modes, every registered
//   lock is taken again, and the failed operation is retried once.
//
// Thread safety: none of its own; the owners (shared database state, page manager) serialise use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/file/file_ops.h"

namespace vlm {

class TVLMDatabaseFile {
 public:
  // Access modes.
  static constexpr int kAccessRead = 0;
  static constexpr int kAccessReadWrite = 1;
  // Share modes.
  static constexpr int kShareNone = 0;
  static constexpr int kShareReadWrite = 1;
  static constexpr int kShareRead = 2;

  explicit TVLMDatabaseFile(std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());
  ~TVLMDatabaseFile();
  TVLMDatabaseFile(const TVLMDatabaseFile&) = delete;
  TVLMDatabaseFile& operator=(const TVLMDatabaseFile&) = delete;

  // Creates the file new (read/write, unshared), replacing an existing one unless another
  // holder has it open. 30374 for a blank name, 30361 on failure, 30377 when already open.
  void Create(const std::string& fileName);
  // Opens an existing file. 30364 on failure (including a share conflict), 30366/30367 for
  // unknown modes, 30377 when already open.
  void Open(const std::string& fileName, int access, int share);
  // 30365 on failure; the object is closed afterwards in any case.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FileName() const { return fileName_; }
  int Access() const { return access_; }
  int Share() const { return share_; }
  bool ConnectionLost() const { return connectionLost_; }

  // Reads up to `count` bytes at `position`; returns the bytes read, fewer at the end of the
  // file (callers check for short data). Failures raise `nativeCode`.
  size_t ReadBuffer(void* buffer, int64_t position, size_t count, int32_t nativeCode);
  // Writes all `count` bytes at `position`, retrying partial writes. Failures raise `nativeCode`.
  void WriteBuffer(const void* buffer, int64_t position, size_t count, int32_t nativeCode);

  void SetPosition(int64_t position, int32_t nativeCode = 0);
  int64_t GetPosition();
  int64_t GetSize();
  void SetSize(int64_t size);
  void FlushFileBuffers();

  // Byte-range locks. LockByte fails when any other holder (another descriptor, another
  // process, or this object itself) has an overlapping lock. UnlockByte releases a range taken
  // with exactly the same position and length.
  bool LockByte(int64_t position, int64_t length = 1);
  bool UnlockByte(int64_t position, int64_t length = 1);
  // True when a lock of the range would fail now. Never takes a lock.
  bool IsByteLocked(int64_t position) { return IsRegionLocked(position, 1); }
  bool IsRegionLocked(int64_t position, int64_t length);
  // LockByte retried for the engine's lock wait (4500 tries, 20 ms apart).
  bool WaitLockByte(int64_t position, int64_t length = 1);

  // Locates the database header: true and its offset when found. Restores the position.
  bool FindHeader(int64_t& headerPosition);

  // Called before every write and every cut of the file with the range about to change, so a
  // journal can save its old bytes first; an exception from it stops the change. Empty: none.
  using ChangeObserver = std::function<void(int64_t position, int64_t length)>;
  void SetChangeObserver(ChangeObserver observer) { observer_ = std::move(observer); }
  const std::shared_ptr<TVLMFileOps>& Ops() const { return ops_; }

  // Design-time mode: the file is opened for every operation and closed after it; a nesting
  // counter keeps it open across nested operations.
  void OpenNested();
  void CloseNested();

 private:
  void CheckOpen(const char* operation) const;
  void CheckClosed(const char* operation) const;
  int OpenDescriptor(const std::string& fileName, int access, int share, int flags, int& error);
  bool TakeShareLocks(int fd, int access, int share);
  bool HandleLost();
  bool Reopen();
  bool TrySetLock(int64_t position, int64_t length, short type);
  bool SystemLockConflicts(int64_t position, int64_t length);
  bool RegistryOverlaps(int64_t position, int64_t length) const;
  size_t ReadOnce(void* buffer, int64_t position, size_t count, int& error);
  bool WriteOnce(const void* buffer, int64_t position, size_t count, int& error);
  [[noreturn]] void RaiseRead(int32_t code, int64_t position, size_t count, int error);
  [[noreturn]] void RaiseWrite(int32_t code, int64_t position, size_t count, int error);
  int64_t SizeOrMinus1();

  std::shared_ptr<TVLMFileOps> ops_;
  std::string fileName_;
  int access_ = kAccessRead;
  int share_ = kShareNone;
  int fd_ = -1;
  int64_t position_ = 0;
  int nesting_ = 0;
  bool connectionLost_ = false;
  std::map<int64_t, int64_t> heldLocks_;  // position -> length, taken through this object
  ChangeObserver observer_;
};

}  // namespace vlm
