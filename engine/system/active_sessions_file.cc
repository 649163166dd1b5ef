// The session slots of a database: connecting, disconnecting and the single-user hold, each
// under the whole-file lock of the active-sessions file.
#include "engine/system/active_sessions_file.h"

#include "engine/file/exception.h"

namespace vlm {
namespace {

// The whole-file lock of the sessions file; `lockCode` with `lockText` when it cannot be had.
TVLMByteLock LockSessionsFile(TVLMInternalDBDirectAccessFile& file, int32_t lockCode,
                              const char* lockText) {
  TVLMByteLock lock = file.LockFile();
  if (!lock.Held()) throw EVLMException(lockCode, lockText);
  return lock;
}

// Releases the whole-file lock where a failure must be reported; error paths leave the release
// to the lock's destructor.
void UnlockSessionsFile(TVLMByteLock& lock, int32_t unlockCode) {
  if (!lock.Release()) throw EVLMException(unlockCode, "Cannot unlock sessions file");
}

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
  TVLMByteLock lock = LockSessionsFile(file_, 20094, kNoSlot);
  int32_t slot = -1;
  for (int32_t s = 0; s < file_.Size() && slot < 0; ++s)
    if (file_.LockByte(s)) slot = s;
  if (slot < 0) throw EVLMException(20094, kNoSlot);
  try {
    UnlockSessionsFile(lock, 20093);
  } catch (...) {
    file_.UnlockByte(slot);
    throw;
  }
  return slot;
}

void TVLMActiveSessionsFile::Disconnect(int32_t slot) {
  TVLMByteLock lock = LockSessionsFile(file_, 20096, "Cannot unlock sessions file");
  if (!file_.UnlockByte(slot)) throw EVLMException(20095, "Cannot disconnect session");
  UnlockSessionsFile(lock, 20096);
}

bool TVLMActiveSessionsFile::TakeSingleUserHold() {
  if (holdsAll_) return true;
  TVLMByteLock lock = LockSessionsFile(file_, 20240, "Cannot unlock sessions file");
  const int32_t slots = file_.Size();
  holdsAll_ = !file_.IsRegionLocked(0, slots) && file_.LockRegion(0, slots);
  UnlockSessionsFile(lock, 20240);
  return holdsAll_;
}

void TVLMActiveSessionsFile::ReleaseSingleUserHold() {
  if (!holdsAll_) return;
  TVLMByteLock lock = LockSessionsFile(file_, 20241, "Cannot unlock sessions file");
  file_.UnlockRegion(0, file_.Size());
  holdsAll_ = false;
  UnlockSessionsFile(lock, 20241);
}

}  // namespace vlm
