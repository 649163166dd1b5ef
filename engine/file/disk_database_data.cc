// TVLMDiskDatabaseData: the one shared state per open file, looked up by the file's identity;
// opens the file with the first connection and closes it with the last.

#include "engine/file/disk_database_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/file/exception.h"

namespace vlm {

// Identifies a file by its device and inode numbers, so two paths to the same file (a link, a
// relative and an absolute name) find one shared state; false when stat fails, which Connect
// reports as a missing file.
bool FileIdentity(const std::string& fileName, TVLMFileIdentity& identity) {
  struct stat st;
  if (stat(fileName.c_str(), &st) != 0) return false;
  identity = TVLMFileIdentity{st.st_dev, st.st_ino};
  return true;
}

TVLMDiskDatabaseData::TVLMDiskDatabaseData(const std::string& fileName,
                                           std::shared_ptr<TVLMFileOps> ops)
    : fileName_(fileName),
      pages_(std::move(ops)),
      directory_(pages_),
      sessions_(pages_),
      tables_(pages_) {}

// Close returns at once when the file is not open, so destroying an already closed state is
// harmless; its errors are swallowed because a destructor must not throw.
TVLMDiskDatabaseData::~TVLMDiskDatabaseData() {
  try {
    Close();
  } catch (...) {
  }
}

bool TVLMDiskDatabaseData::Open(const TVLMConnectParams& params) {
  TVLMOpenOptions options;
  options.MultiUser = params.MultiUser;
  options.Exclusive = params.Exclusive;
  options.ReadOnly = params.ReadOnly;
  // OpenFile may switch MultiUser off (read-only or exclusive opens), so multiUser_ below comes
  // from the options it returns, not from params.
  const bool needsRepair = pages_.OpenFile(params.FileName, params.Password, options);
  // From here the file is open: any failure while reading the system files closes it again before
  // rethrowing, so a failed Open leaves nothing open.
  try {
    multiUser_ = options.MultiUser;
    exclusive_ = params.Exclusive;
    directory_.Read();
    const int32_t sessionsPage = directory_.Find(TVLMSystemDirectory::kActiveSessions);
    const int32_t tablesPage = directory_.Find(TVLMSystemDirectory::kTableList);
    // Both system files must be listed in the directory; a negative page from Find means one is
    // missing.
    if (sessionsPage < 0 || tablesPage < 0) throw EVLMException(20237, "Invalid database format");
    sessions_.Open(sessionsPage);
    maxConnections_ = sessions_.MaxConnections();
    tables_.Open(tablesPage);
    tables_.Load();
    // The lock manager is sized by the slot count stored in the sessions file, so it can only be
    // built after sessions_ is open.
    locks_ = std::make_unique<TVLMDatabaseTableLockManager>(maxConnections_, exclusive_);
  } catch (...) {
    Close();
    throw;
  }
  return needsRepair;
}

// Dependent structures go first (single-user hold, system files, lock manager, cached lock files);
// uncommitted pages are released before the page file itself closes.
void TVLMDiskDatabaseData::Close() {
  if (!pages_.IsOpen()) return;
  sessions_.ReleaseSingleUserHold();
  sessions_.Close();
  tables_.Close();
  locks_.reset();
  {
    std::lock_guard<std::mutex> lock(locksMutex_);
    locksFiles_.clear();
    updateLocks_.clear();
  }
  // Whatever no connection committed is dropped with the file.
  pages_.ReleaseAllPages();
  pages_.Close();
}

void TVLMDiskDatabaseData::CreateFile(const std::string& fileName, const TVLMPassword& password,
                                      int32_t pageSize, int32_t pageCountInExtent,
                                      int32_t maxConnections, std::shared_ptr<TVLMFileOps> ops) {
  // These checks keep the casts below lossless: a page count of at most 65535 fits uint16_t and a
  // positive page size fits uint32_t. The cipher id is checked only when a password is given.
  if (pageSize <= 40 || pageSize > 65535)
    throw EDatabaseError("Invalid page size " + std::to_string(pageSize));
  if (pageCountInExtent < 1 || pageCountInExtent > 65535)
    throw EDatabaseError("Invalid page count in extent " + std::to_string(pageCountInExtent));
  if (maxConnections < 1)
    throw EDatabaseError("Invalid maximum number of connections " + std::to_string(maxConnections));
  if (!password.Password.empty() && password.CryptoAlgorithm > 7)
    throw EDatabaseError("Invalid cipher id " + std::to_string(password.CryptoAlgorithm));
  // A page manager of its own, not a registered shared state; the file is closed again when
  // creation ends.
  TVLMDiskPageManager pages(std::move(ops));
  pages.CreateFile(fileName, password, static_cast<uint16_t>(pageCountInExtent),
                   static_cast<uint32_t>(pageSize));
  try {
    TVLMSystemDirectory directory(pages);
    TVLMActiveSessionsFile sessions(pages);
    TVLMTableListFile tables(pages);
    directory.Create();
    const int32_t sessionsPage = sessions.Create(maxConnections);
    const int32_t tablesPage = tables.Create();
    directory.AddEntry(TVLMSystemDirectory::kActiveSessions, sessionsPage);
    directory.AddEntry(TVLMSystemDirectory::kTableList, tablesPage);
    directory.Write();
    // The system session commits the directory, sessions and table list pages, and Flush then puts
    // them in the file.
    pages.CommitSession(kVLMSystemSession);
    pages.Flush();
  } catch (...) {
    // A half-made file is no database: remove it.
    pages.ReleaseAllPages();
    try {
      pages.Close();
    } catch (...) {
    }
    ::unlink(fileName.c_str());
    throw;
  }
  pages.Close();
}

// Nested by a counter: only the outermost call waits on the tables lock byte. After two LockTables
// calls, the byte is freed only by the second UnlockTables.
void TVLMDiskDatabaseData::LockTables() {
  if (tablesLockDepth_ > 0) {
    ++tablesLockDepth_;
    return;
  }
  if (!pages_.Header().File().WaitLockByte(pages_.Header().TablesLockPosition()))
    throw EVLMException(20210, "Database tables are locked");
  tablesLockDepth_ = 1;
}

void TVLMDiskDatabaseData::UnlockTables() {
  // An unlock without a lock does nothing. When UnlockByte fails, the depth is already 0 and 20211
  // is raised.
  if (tablesLockDepth_ == 0) return;
  if (--tablesLockDepth_ > 0) return;
  if (!pages_.Header().File().UnlockByte(pages_.Header().TablesLockPosition()))
    throw EVLMException(20211, "Cannot unlock database tables");
}

// Lock files are opened lazily and cached by first page. An entry left empty by a failed Open is
// retried on the next call. The reference stays valid until ForgetTableLocksFile or Close erases
// the entry.
TVLMTableLocksFile& TVLMDiskDatabaseData::TableLocksFile(int32_t firstPage) {
  std::lock_guard<std::mutex> lock(locksMutex_);
  auto& file = locksFiles_[firstPage];
  if (!file) {
    auto opened = std::make_unique<TVLMTableLocksFile>(pages_);
    opened->Open(firstPage);
    file = std::move(opened);
  }
  return *file;
}

void TVLMDiskDatabaseData::ForgetTableLocksFile(int32_t firstPage) {
  std::lock_guard<std::mutex> lock(locksMutex_);
  locksFiles_.erase(firstPage);
  for (auto& [session, tables] : updateLocks_) tables.erase(firstPage);
}

// Answers from the recorded set only, not from the lock manager.
bool TVLMDiskDatabaseData::HoldsUpdateLock(int32_t session, int32_t locksPage) {
  std::lock_guard<std::mutex> lock(locksMutex_);
  auto it = updateLocks_.find(session);
  return it != updateLocks_.end() && it->second.count(locksPage) > 0;
}

bool TVLMDiskDatabaseData::TakeUpdateLock(int32_t session, int32_t locksPage, int tries,
                                          int pauseMs, bool ignoreEditors) {
  // A table already recorded for the session is not locked a second time.
  if (HoldsUpdateLock(session, locksPage)) return true;
  TVLMTableLocksFile& file = TableLocksFile(locksPage);
  // Editors do not keep a writer of other records out: their records carry record locks.
  if (!Locks().LockTable(session, file, kVLMTableLockUpdate, tries, pauseMs, ignoreEditors))
    return false;
  std::lock_guard<std::mutex> lock(locksMutex_);
  updateLocks_[session].insert(locksPage);
  return true;
}

// The set is copied under the mutex and locked outside it, because LockTable may wait: up to 900
// tries with a 100 ms pause, about 90 seconds per table. The first failure returns false, and
// tables already locked stay locked.
bool TVLMDiskDatabaseData::LockModifiedTables(int32_t session) {
  std::set<int32_t> tables;
  {
    std::lock_guard<std::mutex> lock(locksMutex_);
    auto it = updateLocks_.find(session);
    if (it == updateLocks_.end()) return true;
    tables = it->second;
  }
  for (int32_t locksPage : tables)
    if (!Locks().Holds(session, locksPage, kVLMTableLockUpdate) &&
        !Locks().LockTable(session, TableLocksFile(locksPage), kVLMTableLockUpdate, 900, 100, true))
      return false;
  return true;
}

void TVLMDiskDatabaseData::ReleaseUpdateLocks(int32_t session) noexcept {
  std::set<int32_t> tables;
  {
    std::lock_guard<std::mutex> lock(locksMutex_);
    auto it = updateLocks_.find(session);
    if (it == updateLocks_.end()) return;
    // The session's entry is taken out under the mutex. Unlocking happens outside it, and each
    // failure is swallowed so the remaining tables are still released.
    tables.swap(it->second);
    updateLocks_.erase(it);
  }
  for (int32_t locksPage : tables) {
    try {
      if (Locks().Holds(session, locksPage, kVLMTableLockUpdate))
        Locks().UnlockTable(session, TableLocksFile(locksPage), kVLMTableLockUpdate);
    } catch (...) {
    }
  }
}

void TVLMDiskDatabaseData::ReleaseSessionLocks(int32_t session) noexcept {
  // No lock manager means the file is not open, so there is nothing to release.
  if (!locks_) return;
  {
    std::lock_guard<std::mutex> lock(locksMutex_);
    updateLocks_.erase(session);
  }
  try {
    // The lookup only finds lock files already cached and never opens one. It gives nullptr for
    // any other page.
    Locks().ReleaseAll(session, [this](int32_t locksPage) -> TVLMTableLocksFile* {
      std::lock_guard<std::mutex> lock(locksMutex_);
      auto it = locksFiles_.find(locksPage);
      return it == locksFiles_.end() ? nullptr : it->second.get();
    });
  } catch (...) {
  }
}

void TVLMDiskDatabaseData::SetRollbackObserver(std::function<void(int32_t)> observer) {
  std::lock_guard<std::mutex> lock(observerMutex_);
  rollbackObserver_ = std::move(observer);
}

void TVLMDiskDatabaseData::SessionRolledBack(int32_t session) noexcept {
  // The observer is copied under the mutex and called outside it, so it may call
  // SetRollbackObserver without deadlocking. Its exceptions are swallowed.
  std::function<void(int32_t)> observer;
  {
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer = rollbackObserver_;
  }
  if (!observer) return;
  try {
    observer(session);
  } catch (...) {
  }
}

TVLMDatabaseRegistry& TVLMDatabaseRegistry::Instance() {
  static TVLMDatabaseRegistry registry;
  return registry;
}

// Find, Add and Remove take no lock themselves: callers hold Mutex(), as Connect and Disconnect
// do. IsOpen takes it itself.
std::shared_ptr<TVLMDiskDatabaseData> TVLMDatabaseRegistry::Find(
    const TVLMFileIdentity& identity) const {
  auto it = open_.find(identity);
  return it == open_.end() ? nullptr : it->second;
}

void TVLMDatabaseRegistry::Add(const TVLMFileIdentity& identity,
                               std::shared_ptr<TVLMDiskDatabaseData> data) {
  open_[identity] = std::move(data);
}

// Disconnect holds only the data, not its identity, so this searches by pointer and removes at
// most one entry.
void TVLMDatabaseRegistry::Remove(const TVLMDiskDatabaseData* data) {
  for (auto it = open_.begin(); it != open_.end(); ++it)
    if (it->second.get() == data) {
      open_.erase(it);
      return;
    }
}

bool TVLMDatabaseRegistry::IsOpen(const std::string& fileName) {
  TVLMFileIdentity identity;
  if (!FileIdentity(fileName, identity)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return Find(identity) != nullptr;
}

}  // namespace vlm
