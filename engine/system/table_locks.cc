// Table and record locks: the locks file of a table and the manager that takes and releases
// its lock bytes by the compatibility table.
#include "engine/system/table_locks.h"

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "engine/file/byte_order.h"
#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"

namespace vlm {
namespace {

// Rows: held type; columns: requested type.
constexpr bool kCompatible[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0}};

// Sleeps half of pauseMs plus a random part below that half. For example, pauseMs 100 gives a wait
// between 50 and 99 ms, and pauseMs 1 gives no wait at all. The random part keeps retrying
// sessions from waking together.
void Pause(int pauseMs) {
  int half = pauseMs / 2;
  int wait =
      half + (half > 0 ? static_cast<int>(EngineRandomBelow(static_cast<uint32_t>(half))) : 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

}  // namespace

// A type outside 0..6 counts as a conflict, so a bad type is never granted through the table. Row
// and column 6 are all false, and row 5 matches row 0.
bool TableLocksCompatible(int held, int requested) {
  if (held < 0 || held > 6 || requested < 0 || requested > 6) return false;
  return kCompatible[held][requested];
}

TVLMTableLocksFile::TVLMTableLocksFile(TVLMDiskPageManager& pages)
    : file_(pages, static_cast<uint16_t>(TVLMPageType::TableLocks)) {}

int32_t TVLMTableLocksFile::Create(int32_t maxConnections) {
  // The connection count may come from a damaged sessions file; 12 bytes per slot must still be
  // a size an internal file can have.
  if (maxConnections < 1 || int64_t{maxConnections} * 12 > INT32_MAX)
    throw EDatabaseError("Invalid maximum number of connections " + std::to_string(maxConnections));
  // Twelve bytes per slot, so Slots() reads back the same count. For example, 50 connections give
  // a 600-byte file.
  return file_.Create(12 * maxConnections);
}
void TVLMTableLocksFile::Open(int32_t firstPage) {
  file_.Open(firstPage);
}

// A negative count becomes 0, and CheckSlot then refuses every slot.
TVLMDatabaseTableLockManager::TVLMDatabaseTableLockManager(int32_t maxConnections, bool exclusive)
    : maxConnections_(std::max(maxConnections, 0)), exclusive_(exclusive) {}

void TVLMDatabaseTableLockManager::CheckSlot(int32_t slot, TVLMTableLocksFile& table) const {
  if (!table.IsOpen()) throw EVLMException(10483, "Nil pointer occured");
  // The slot must lie below both the file's slot count and this manager's count. For example, with
  // a 50-slot file and 40 connections, slot 45 fails with 20200.
  if (slot < 0 || slot >= table.Slots() || slot >= maxConnections_)
    throw EVLMException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of "
                        "allowed connections");
}

// The returned pointer points into the slot's vector. It is valid only while the mutex is held and
// the list is not pushed to or erased from. With a null record, any record lock of the table
// matches.
TVLMDatabaseTableLockManager::Held* TVLMDatabaseTableLockManager::Find(int32_t slot,
                                                                       int32_t tableId, int type,
                                                                       const TVLMRecordId* record) {
  auto list = lists_.find(slot);
  if (list == lists_.end()) return nullptr;
  for (Held& h : list->second)
    if (h.Type == type && h.TableId == tableId && (!record || h.Record == *record)) return &h;
  return nullptr;
}

void TVLMDatabaseTableLockManager::UnderLocksFile(TVLMTableLocksFile& table,
                                                  const std::function<void()>& step) {
  // Another process may hold the locks file for a while. Waiting for it with the mutex held
  // would stall every session of this process, even those that only ask what a slot holds, so
  // each attempt takes the mutex and tries the file lock once, and the pause leaves both free.
  const TVLMLockWait wait = LockWait();
  // When every attempt finds the file locked, `step` never runs and the caller sees its own flag
  // still false.
  for (int attempt = 0; attempt < wait.Attempts; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      TVLMByteLock fileLock = table.File().TryLockFile();
      if (fileLock.Held()) {
        step();
        return;
      }
    }
    // There is no pause after the last attempt.
    if (attempt + 1 < wait.Attempts)
      std::this_thread::sleep_for(std::chrono::milliseconds(wait.PauseMs));
  }
}

bool TVLMDatabaseTableLockManager::LockTable(int32_t slot, TVLMTableLocksFile& table, int type,
                                             int tries, int pauseMs, bool writeIgnoresRead) {
  // In exclusive mode nothing is written and every take succeeds.
  if (exclusive_) return true;
  CheckSlot(slot, table);
  // Only types 0..4 are table locks. 5 is the record lock and 6 means no lock.
  if (type < 0 || type > 4) throw EVLMException(20203, "Cannot set table lock");
  const int32_t n = table.Slots();
  const int32_t tableId = table.File().FirstPage();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated take only raises the count, except type 2, which cannot be taken twice by the
    // same slot.
    if (Held* held = Find(slot, tableId, type, nullptr)) {
      if (type == 2) return false;
      ++held->Count;
      return true;
    }
  }
  for (int attempt = 0; attempt < tries; ++attempt) {
    bool granted = false;
    UnderLocksFile(table, [&] {
      // Each held type that conflicts with the request blocks it when any other slot has its byte
      // set. For example, with N = 10 and slot 3 requesting type 3, bytes 20..49 are checked
      // except 23, 33 and 43. The slot's own bytes never block it.
      for (int held = 0; held <= 4; ++held) {
        if (TableLocksCompatible(held, type)) continue;
        // With writeIgnoresRead, the type-2 bytes of others do not stop a type-3 request.
        if (writeIgnoresRead && type == 3 && held == 2) continue;
        for (int32_t other = 0; other < n; ++other)
          if (other != slot && table.File().IsByteLocked(held * n + other)) return;
      }
      // Byte type*N + slot. For example, type 3, slot 3 and N = 10 give byte 33.
      if (!table.File().LockByte(type * n + slot))
        throw EVLMException(20203, "Cannot set table lock");
      // operator[] creates the slot's list on its first take, which keeps the map limited to slots
      // that took something.
      lists_[slot].push_back(Held{type, tableId, {}, 1});
      granted = true;
    });
    if (granted) return true;
    // A failed attempt can mean either a conflicting lock or a locks file that stayed locked. With
    // tries at 0 or below, the call returns false at once.
    if (attempt + 1 < tries) Pause(pauseMs);  // the lists stay free meanwhile
  }
  return false;
}

void TVLMDatabaseTableLockManager::UnlockTable(int32_t slot, TVLMTableLocksFile& table, int type) {
  if (exclusive_) return;
  CheckSlot(slot, table);
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t tableId = table.File().FirstPage();
  Held* held = Find(slot, tableId, type, nullptr);
  if (!held) throw EVLMException(20202, "Cannot remove table lock. Lock not found");
  // The byte is released only when the last of the repeated takes is undone.
  if (--held->Count > 0) return;
  auto& list = lists_[slot];
  // The index is found from the pointer's distance to the vector's start. The entry is removed
  // before the byte is released, so a 20204 leaves the lock no longer listed.
  list.erase(list.begin() + (held - list.data()));
  if (!table.File().UnlockByte(type * table.Slots() + slot))
    throw EVLMException(20204, "Cannot unlock table");
}

bool TVLMDatabaseTableLockManager::LockRecord(int32_t slot, TVLMTableLocksFile& table,
                                              TVLMRecordId record, int tries, int pauseMs) {
  if (exclusive_) return true;
  CheckSlot(slot, table);
  const int32_t n = table.Slots();
  const int32_t tableId = table.File().FirstPage();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the same record again only raises the count.
    if (Held* held = Find(slot, tableId, kRecordLock, &record)) {
      ++held->Count;
      return true;
    }
    // One record lock per slot and table: its id lives in the slot's 6 bytes.
    if (Find(slot, tableId, kRecordLock, nullptr)) return false;
  }
  for (int attempt = 0; attempt < tries; ++attempt) {
    bool granted = false;
    UnderLocksFile(table, [&] {
      for (int32_t other = 0; other < n; ++other) {
        // An id left behind with its lock byte free is skipped, so only ids whose byte is held are
        // compared.
        if (other == slot || !table.File().IsByteLocked(kRecordLock * n + other)) continue;
        uint8_t id[6];
        // Each slot's id lies after the 6*N lock bytes. For example, with N = 10, slot 2's id is
        // at bytes 72..77, read as page then record slot.
        table.File().Read(6 * n + 6 * other, id, sizeof id);
        if (GetI32(id) == record.PageNo && GetU16(id + 4) == record.Slot) return;
      }
      uint8_t id[6];
      PutI32(id, record.PageNo);
      PutU16(id + 4, record.Slot);
      // The id is written before its byte is taken, so a byte seen as held always has the record's
      // id beside it.
      table.File().Write(6 * n + 6 * slot, id, sizeof id);
      if (!table.File().LockByte(kRecordLock * n + slot))
        throw EVLMException(20205, "Cannot lock record");
      lists_[slot].push_back(Held{kRecordLock, tableId, record, 1});
      granted = true;
    });
    if (granted) return true;
    if (attempt + 1 < tries) Pause(pauseMs);
  }
  return false;
}

void TVLMDatabaseTableLockManager::UnlockRecord(int32_t slot, TVLMTableLocksFile& table,
                                                TVLMRecordId record) {
  if (exclusive_) return;
  CheckSlot(slot, table);
  std::lock_guard<std::mutex> lock(mutex_);
  Held* held = Find(slot, table.File().FirstPage(), kRecordLock, &record);
  // Both a lock that is not held and a failed release raise 20206.
  if (!held) throw EVLMException(20206, "Cannot unlock record");
  if (--held->Count > 0) return;
  auto& list = lists_[slot];
  list.erase(list.begin() + (held - list.data()));
  if (!table.File().UnlockByte(kRecordLock * table.Slots() + slot))
    throw EVLMException(20206, "Cannot unlock record");
}

bool TVLMDatabaseTableLockManager::HoldsAny(int32_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto list = lists_.find(slot);
  // Unlocks can leave an empty list in the map, so only a non-empty list counts.
  return list != lists_.end() && !list->second.empty();
}

bool TVLMDatabaseTableLockManager::Holds(int32_t slot, int32_t tableId, int type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto list = lists_.find(slot);
  if (list == lists_.end()) return false;
  // Counts and record ids are ignored. Any lock of that type on that table matches.
  for (const Held& h : list->second)
    if (h.TableId == tableId && h.Type == type) return true;
  return false;
}

void TVLMDatabaseTableLockManager::ReleaseAll(
    int32_t slot, const std::function<TVLMTableLocksFile*(int32_t)>& tableById) {
  std::vector<Held> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto list = lists_.find(slot);
    if (list == lists_.end()) return;
    // The list is removed under the mutex. The bytes are then released without the mutex or the
    // locks file's lock, one release per entry whatever its count.
    held.swap(list->second);
    lists_.erase(list);
  }
  for (const Held& h : held) {
    TVLMTableLocksFile* table = tableById(h.TableId);
    // A table the callback cannot give, or one that is closed, is skipped. Its bytes stay as they
    // are.
    if (!table || !table->IsOpen()) continue;
    try {
      table->File().UnlockByte(h.Type * table->Slots() + slot);
    } catch (...) {
    }
  }
}

}  // namespace vlm
