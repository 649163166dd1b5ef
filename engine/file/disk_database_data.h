// TVLMDiskDatabaseData: the shared state of one open database file in this process. Every
// connection to the file attaches to the same state, which owns the page manager (and with it
// the file and its header), the system directory, the session slots, the table list and the
// table lock manager. The file is opened when the first connection attaches and closed when
// the last one leaves.
//
// States are found by the file's identity (device and inode), never by its name: on this
// system "A.vlm" and "a.vlm" are different files, while "./x.vlm" and its absolute path are
// the same one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/file/password.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/system/active_sessions_file.h"
#include "engine/system/system_directory.h"
#include "engine/system/table_list_file.h"
#include "engine/system/table_locks.h"

namespace vlm {

// Table lock types between sessions: a table open for use, a record being edited, changes not
// yet committed, a table open exclusively. Which conflict is the lock manager's table.
inline constexpr int kVLMTableLockOpen = 1;
inline constexpr int kVLMTableLockEdit = 2;
inline constexpr int kVLMTableLockUpdate = 3;
inline constexpr int kVLMTableLockExclusive = 4;

struct TVLMFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  auto operator<=>(const TVLMFileIdentity&) const = default;
};

// The identity of an existing file; false when it cannot be examined.
bool FileIdentity(const std::string& fileName, TVLMFileIdentity& identity);

struct TVLMConnectParams {
  std::string FileName;
  TVLMPassword Password;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool MultiUser = false;
};

class TVLMDiskDatabaseData {
 public:
  // `ops` is the seam under the file (tests inject failures there).
  explicit TVLMDiskDatabaseData(const std::string& fileName,
                                std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());
  ~TVLMDiskDatabaseData();

  // Opens the file and its internal files; returns needs-repair.
  bool Open(const TVLMConnectParams& params);
  void Close();

  // Creates a new database file with its system directory, session slots and empty table list,
  // committed, synced and closed again. A creation that fails leaves no file behind.
  static void CreateFile(const std::string& fileName, const TVLMPassword& password,
                         int32_t pageSize, int32_t pageCountInExtent, int32_t maxConnections,
                         std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());

  const std::string& FileName() const { return fileName_; }
  TVLMDiskPageManager& Pages() { return pages_; }
  TVLMSystemDirectory& Directory() { return directory_; }
  TVLMActiveSessionsFile& Sessions() { return sessions_; }
  TVLMTableListFile& Tables() { return tables_; }
  TVLMDatabaseTableLockManager& Locks() { return *locks_; }
  const TVLMPassword& Password() { return pages_.Header().Password(); }
  bool ReadOnly() const { return pages_.ReadOnly(); }
  bool MultiUser() const { return multiUser_; }
  bool Exclusive() const { return exclusive_; }
  int32_t MaxConnections() const { return maxConnections_; }
  uint32_t PageSize() const { return pages_.PageSize(); }
  uint16_t PageCountInExtent() { return pages_.Header().MainHeader().PageCountInExtent; }

  // The database tables lock (lock area + 3), nested (20210, 20211).
  void LockTables();
  void UnlockTables();

  // The locks file of a table by its first page (the table's lock id), opened on first use and
  // kept while the file is open, so locks outlive the cursors that took them.
  TVLMTableLocksFile& TableLocksFile(int32_t firstPage);
  // Update locks a session keeps until its changes are committed or rolled back. Take adds one
  // (at most one per table) and returns false when other sessions kept a conflicting lock.
  // Editors (edit locks) keep it out only when `ignoreEditors` is false.
  bool TakeUpdateLock(int32_t session, int32_t locksPage, int tries, int pauseMs,
                      bool ignoreEditors = true);
  bool HoldsUpdateLock(int32_t session, int32_t locksPage);
  // Before a commit: makes sure the session still holds the lock of every table it changed.
  bool LockModifiedTables(int32_t session);
  // After a commit or a rollback; never throws.
  void ReleaseUpdateLocks(int32_t session) noexcept;
  // Every table and record lock of the session (when it leaves); never throws.
  void ReleaseSessionLocks(int32_t session) noexcept;
  // Forgets a dropped table's locks file.
  void ForgetTableLocksFile(int32_t firstPage);

  // Tells the table engine over this file that a session's pages were rolled back, so open
  // tables reread what they keep in memory. Set once by the table engine; never throws.
  void SetRollbackObserver(std::function<void(int32_t session)> observer);
  void SessionRolledBack(int32_t session) noexcept;

  // Connections attached to this state; guarded by the registry's lock.
  int Attached = 0;
  int SingleUserConnections = 0;

 private:
  std::string fileName_;
  TVLMDiskPageManager pages_;
  TVLMSystemDirectory directory_;
  TVLMActiveSessionsFile sessions_;
  TVLMTableListFile tables_;
  std::unique_ptr<TVLMDatabaseTableLockManager> locks_;
  bool multiUser_ = false;
  bool exclusive_ = false;
  int32_t maxConnections_ = 0;
  int tablesLockDepth_ = 0;
  std::mutex locksMutex_;
  std::map<int32_t, std::unique_ptr<TVLMTableLocksFile>> locksFiles_;  // REQUIRES: locksMutex_
  std::map<int32_t, std::set<int32_t>> updateLocks_;  // session -> locks pages; locksMutex_
  std::mutex observerMutex_;
  std::function<void(int32_t)> rollbackObserver_;  // REQUIRES: observerMutex_
};

// The process-wide list of open database files.
// Holds the file's tables lock for a scope (it nests, like the header lock); a release that fails
// in the destructor is swallowed, since destructors never throw.
class TVLMTablesLock {
 public:
  explicit TVLMTablesLock(TVLMDiskDatabaseData& database) : database_(database) {
    database_.LockTables();
  }
  ~TVLMTablesLock() {
    try {
      database_.UnlockTables();
    } catch (...) {
    }
  }
  TVLMTablesLock(const TVLMTablesLock&) = delete;
  TVLMTablesLock& operator=(const TVLMTablesLock&) = delete;

 private:
  TVLMDiskDatabaseData& database_;
};

class TVLMDatabaseRegistry {
 public:
  static TVLMDatabaseRegistry& Instance();
  std::mutex& Mutex() { return mutex_; }
  // REQUIRES: Mutex() held.
  std::shared_ptr<TVLMDiskDatabaseData> Find(const TVLMFileIdentity& identity) const;
  void Add(const TVLMFileIdentity& identity, std::shared_ptr<TVLMDiskDatabaseData> data);
  void Remove(const TVLMDiskDatabaseData* data);
  // Whether the process has the file open (takes the lock itself).
  bool IsOpen(const std::string& fileName);

 private:
  std::mutex mutex_;
  std::map<TVLMFileIdentity, std::shared_ptr<TVLMDiskDatabaseData>> open_;
};

}  // namespace vlm
