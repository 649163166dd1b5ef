// Table and record locks between connections and processes.
//
// TVLMTableLocksFile is a table's direct-access locks file of 12 x N bytes (N = MaxConnections):
// byte t*N + s is the lock of type t (0..4) held by slot s, byte 5*N + s the slot's record-lock
// byte, and the 6 bytes at 6*N + 6*s the id of the record the slot locks (page, then slot).
//
// TVLMDatabaseTableLockManager keeps, per session slot, the locks the slot holds with a count
// for repeated takes, and takes new ones by the compatibility table (held type by requested
// type; type 6 means "no lock" and is never written).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "engine/system/direct_access_file.h"
#include "engine/system/record_id.h"

namespace vlm {

class TVLMTableLocksFile {
 public:
  explicit TVLMTableLocksFile(TVLMDiskPageManager& pages);
  int32_t Create(int32_t maxConnections);
  void Open(int32_t firstPage);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  int32_t Slots() const { return file_.Size() / 12; }
  TVLMInternalDBDirectAccessFile& File() { return file_; }

 private:
  TVLMInternalDBDirectAccessFile file_;
};

// True when a lock of type `held` does not conflict with a request of type `requested`.
bool TableLocksCompatible(int held, int requested);

class TVLMDatabaseTableLockManager {
 public:
  TVLMDatabaseTableLockManager(int32_t maxConnections, bool exclusive);

  // Takes a lock of `type` on the table for `slot`, trying up to `tries` times with pauses of
  // pauseMs/2 plus a random part below pauseMs/2. False when other slots kept a conflicting
  // lock. 20200 for a slot beyond the file, 20203 when the lock byte cannot be taken.
  bool LockTable(int32_t slot, TVLMTableLocksFile& table, int type, int tries = 900,
                 int pauseMs = 100, bool writeIgnoresRead = false);
  // 20202 when the slot does not hold it, 20204 when the byte cannot be released.
  void UnlockTable(int32_t slot, TVLMTableLocksFile& table, int type);
  bool LockRecord(int32_t slot, TVLMTableLocksFile& table, TVLMRecordId record, int tries = 900,
                  int pauseMs = 100);
  void UnlockRecord(int32_t slot, TVLMTableLocksFile& table, TVLMRecordId record);

  bool HoldsAny(int32_t slot) const;
  bool Holds(int32_t slot, int32_t tableId, int type) const;
  // Releases everything the slot holds (errors are ignored: the handle may be gone).
  void ReleaseAll(int32_t slot, const std::function<TVLMTableLocksFile*(int32_t)>& tableById);

  static constexpr int kRecordLock = 5;

 private:
  struct Held {
    int Type;
    int32_t TableId;  // first page of the table's locks file
    TVLMRecordId Record;
    int Count;
  };
  void CheckSlot(int32_t slot, TVLMTableLocksFile& table) const;
  // Runs `step` with the mutex and the locks file's whole-file lock held; does nothing when the
  // file lock cannot be had within the engine's lock wait. The mutex is never held while waiting.
  void UnderLocksFile(TVLMTableLocksFile& table, const std::function<void()>& step);
  Held* Find(int32_t slot, int32_t tableId, int type, const TVLMRecordId* record);

  mutable std::mutex mutex_;
  // Per slot, only for slots that took something: the slot count comes from the file and must
  // not decide how much memory a damaged file makes us reserve.
  std::map<int32_t, std::vector<Held>> lists_;  // REQUIRES: mutex_ held
  int32_t maxConnections_;
  bool exclusive_;
};

}  // namespace vlm
