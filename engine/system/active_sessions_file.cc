#include "engine/system/active_sessions_file.h"

#include "engine/file/exception.h"

namespace vlm {
namespace {

// Holds the whole-file lock of a direct-access file for a scope.
class FileLock {
 public:
  FileLock(TVLMInternalDBDirectAccessFile& file, int32_t lockCode, const char* lockText,
           int32_t unlockCode)
      : file_(file), unlockCode_(unlockCode) {
    if (!file_.LockFile()) throw EVLMException(lockCode, lockText);
  }
  // Unlocks and reports failure; the destructor only covers error paths.
  void Release() {
    released_ = true;
    if (!file_.UnlockFile()) throw EVLMException(unlockCode_, "Cannot unlock sessions file");
  }
  ~FileLock() {
    if (!released_) {
      try {
        file_.UnlockFile();
      } catch (...) {
      }
    }
  }

 private:
  TVLMInternalDBDirectAccessFile& file_;
  int32_t unlockCode_;
  bool released_ = false;
};

constexpr const char* kNoSlot =
    "Cannot connect session. Maximum connections quantity exceeded or database is open in "
    "single-user mode";

}  // namespace

TVLMActiveSessionsFile::TVLMActiveSessionsFile(TVLMDiskPageManager& pages)
    : file_(pages, static_cast<uint16_t>(TVLMPageType::ActiveSessionList)) {}

int32_t TVLMActiveSessionsFile::Create(int32_t maxConnections) {
  return file_.Create(maxConnections);
}

void TVLMActiveSessionsFile::Open(int32_t firstPage) {
  file_.Open(firstPage);
}

void TVLMActiveSessionsFile::Close() {
  file_.Close();
  holdsAll_ = false;
}

int32_t TVLMActiveSessionsFile::Connect() {
  FileLock lock(file_, 20094, kNoSlot, 20093);
  int32_t slot = -1;
  for (int32_t s = 0; s < file_.Size() && slot < 0; ++s)
    if (file_.LockByte(s)) slot = s;
  if (slot < 0) throw EVLMException(20094, kNoSlot);
  try {
    lock.Release();
  } catch (...) {
    file_.UnlockByte(slot);
    throw;
  }
  return slot;
}

void TVLMActiveSessionsFile::Disconnect(int32_t slot) {
  FileLock lock(file_, 20096, "Cannot unlock sessions file", 20096);
  if (!file_.UnlockByte(slot)) throw EVLMException(20095, "Cannot disconnect session");
  lock.Release();
}

bool TVLMActiveSessionsFile::TakeSingleUserHold() {
  if (holdsAll_) return true;
  FileLock lock(file_, 20240, "Cannot unlock sessions file", 20240);
  const int32_t slots = file_.Size();
  holdsAll_ = !file_.IsRegionLocked(0, slots) && file_.LockRegion(0, slots);
  lock.Release();
  return holdsAll_;
}

void TVLMActiveSessionsFile::ReleaseSingleUserHold() {
  if (!holdsAll_) return;
  FileLock lock(file_, 20241, "Cannot unlock sessions file", 20241);
  file_.UnlockRegion(0, file_.Size());
  holdsAll_ = false;
  lock.Release();
}

}  // namespace vlm
