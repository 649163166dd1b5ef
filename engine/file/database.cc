// TVLMDatabase: opening, creating, closing and re-keying a file through the shared open state,
// with the password retries and transactions of one connection.

#include "engine/file/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "crypto/cipher.h"
#include "engine/file/database_file.h"
#include "engine/file/database_session.h"
#include "engine/file/engine_hooks.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/file/session.h"
#include "engine/pages/database_rewrite.h"
#include "engine/system/table_list_file.h"

namespace vlm {
namespace {

// Implements the connection's lifecycle around the process-wide session list. Open holds the
// list's mutex while it either borrows the open state of a same-named connection (when both share
// handles) or connects a new database session, retrying only on a wrong password that AskPassword
// agrees to retry. OpenOnce may turn into a repair when the file was not closed cleanly, and then
// adopts the file's own settings. ChangePassword and RepairDatabase both write a ".tmp" copy
// through TVLMDatabaseRewrite, report progress through events or engine hooks, and rename the copy
// over the file only once it is complete. Close, destruction, Commit and Rollback notify their
// registered listeners.
constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";
constexpr const char* kNeedRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";

// These function-local statics give one repair callback and one mutex for the whole process;
// SetTableRepair writes the callback and RepairDatabase reads it, both under this mutex.
std::mutex& TableRepairMutex() {
  static std::mutex mutex;
  return mutex;
}

TVLMDatabase::TTableRepair& TableRepair() {
  static TVLMDatabase::TTableRepair repair;
  return repair;
}

// Joins lines with a newline, never putting one before the first line.
void AppendLog(std::string& log, const std::string& line) {
  if (!log.empty()) log += "\n";
  log += line;
}

// A read-only connection cannot play back the journal of a commit that was cut short: it sees
// the file half-written, which a repair would make permanent.
bool HotJournalLeft(TVLMDiskDatabaseData& data) {
  // OpenOnce uses a true result to skip the repair question and to set OpenWarning instead.
  return data.ReadOnly() &&
         data.Pages().Header().JournalAtOpen() == TVLMJournal::Recovery::Restored;
}

TVLMSession& SessionNamed(const std::string& name) {
  TVLMSession* session = TVLMSessionList::Instance().Find(name);
  // This throws rather than returning null, so CreateDatabase and CheckRewritable call it only to
  // check that the session name exists.
  if (!session) throw EVLMException(20002, "Invalid session name '%s'", {name});
  return *session;
}

}  // namespace

TVLMDatabase::TVLMDatabase() = default;

TVLMDatabase::~TVLMDatabase() {
  // Close may throw, and a destructor must not, so its failure is dropped here.
  try {
    Close();
  } catch (...) {
  }
  // Whatever is still registered (a dataset attached while the connection was closed) must not
  // keep a pointer to it.
  NotifyCloseListeners();
  SecureWipe(password_);
}

int32_t TVLMDatabase::AddCloseListener(std::function<void()> listener) {
  // The counter is shared with transaction-end listeners: the first token is 1, and tokens of the
  // two kinds never collide within one connection.
  const int32_t token = ++nextCloseListener_;
  closeListeners_.emplace_back(token, std::move(listener));
  return token;
}

void TVLMDatabase::RemoveCloseListener(int32_t token) {
  std::erase_if(closeListeners_, [token](const auto& entry) { return entry.first == token; });
}

void TVLMDatabase::NotifyCloseListeners() {
  // A listener usually unregisters itself while it runs, so the list is walked by token.
  std::vector<int32_t> tokens;
  for (const auto& entry : closeListeners_) tokens.push_back(entry.first);
  for (int32_t token : tokens) {
    auto it = std::find_if(closeListeners_.begin(), closeListeners_.end(),
                           [token](const auto& entry) { return entry.first == token; });
    if (it == closeListeners_.end()) continue;
    // The callable is copied out, so a listener that removes itself does not destroy the function
    // it is running. Each token is looked up again first, so a listener that an earlier one
    // removed is skipped.
    std::function<void()> listener = it->second;
    try {
      listener();
    } catch (...) {
      // Closing goes on whatever a dependant reports.
    }
  }
}

bool TVLMDatabase::Connected() const {
  return session_ != nullptr;
}

void TVLMDatabase::SetConnected(bool connected) {
  if (connected)
    Open();
  else
    Close();
}

void TVLMDatabase::SetDatabaseFileName(const std::string& fileName) {
  // Setting the current name is a no-op and does not close the connection.
  if (fileName == databaseFileName_) return;
  Close();
  databaseFileName_ = fileName;
}

void TVLMDatabase::SetDatabaseName(const std::string& name) {
  // This is refused only while connected, and only when the name really changes.
  if (Connected() && name != databaseName_) throw EDatabaseError(kOpenDatabase);
  databaseName_ = name;
}

void TVLMDatabase::SetSessionName(const std::string& name) {
  if (Connected() && name != sessionName_) throw EDatabaseError(kOpenDatabase);
  sessionName_ = name;
}

void TVLMDatabase::SetDurableCommits(bool durable) {
  durableCommits_ = durable;
  if (session_) session_->Data().Pages().SetDurableCommits(durable);
}

void TVLMDatabase::SetPassword(const std::string& password) {
  SecureWipe(password_);
  password_ = password;
}

void TVLMDatabase::Open() {
  if (Connected()) return;
  if (databaseName_.empty()) throw EDatabaseError("Database name missing");
  TVLMSessionList& sessions = TVLMSessionList::Instance();
  // The recursive mutex serialises this search and registration against Close and other Opens,
  // which take the same mutex.
  std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
  TVLMSession& session = SessionNamed(sessionName_);
  // A connected database of the same session with the same name (compared by SameObjectName) is
  // shared when both connections set HandleShared and refused otherwise. Sharing copies the
  // session pointer and the read-only flag, and skips the file checks and OpenOnce.
  for (TVLMDatabase* other : session.Databases()) {
    if (other == this || !other->Connected() ||
        !SameObjectName(other->databaseName_, databaseName_))
      continue;
    if (!(handleShared_ && other->handleShared_))
      throw EDatabaseError("Duplicate database name '" + databaseName_ + "'");
    session_ = other->session_;
    readOnly_ = other->readOnly_;
    session.AddDatabase(this);
    return;
  }
  struct stat st;
  // A missing file is reported by name before any connect attempt.
  if (databaseFileName_.empty() || stat(databaseFileName_.c_str(), &st) != 0)
    throw EDatabaseError("Database file '" + databaseFileName_ + "' does not exist");
  // Only error 30445 (wrong password) is retried, and only while AskPassword returns true. Each
  // retry is a complete new OpenOnce with whatever Password holds then.
  for (;;) {
    try {
      OpenOnce();
      break;
    } catch (const EVLMException& e) {
      if (e.NativeError() != 30445 || !AskPassword()) throw;
    }
  }
  // Registration happens only after a successful open, so a failure leaves the connection closed
  // and unregistered.
  session.AddDatabase(this);
}

void TVLMDatabase::OpenOnce() {
  // A fresh session is made for each attempt; it is kept in session_ only at the end, so a throw
  // anywhere drops it.
  auto session = std::make_shared<TVLMDatabaseSession>();
  TVLMConnectParams params;
  params.FileName = databaseFileName_;
  params.Password = TVLMPassword(password_, cryptoAlgorithm_);
  params.ReadOnly = readOnly_;
  params.Exclusive = exclusive_;
  // Exclusive overrides multi-user.
  params.MultiUser = multiUser_ && !exclusive_;
  bool needsRepair = session->Connect(params);
  openWarning_.clear();
  if (HotJournalLeft(session->Data())) {
    needsRepair = false;
    openWarning_ = "Database file '" + databaseFileName_ +
                   "' was left half-written by an interrupted commit. It is open read-only as it "
                   "stands and may show incomplete changes; open it with write access to undo the "
                   "interrupted commit.";
  }
  // SilentMode and a running repair both skip the question. The OnNeedRepair event takes
  // precedence over the engine hooks, and with neither the file opens unrepaired.
  if (needsRepair && !silentMode_ && !repairing_) {
    bool repair = false;
    if (OnNeedRepair) {
      OnNeedRepair(*this, repair);
    } else if (auto hooks = EngineHooks()) {
      repair = hooks->AskYesNo(kNeedRepairQuestion);
    }
    if (repair) {
      // The session is disconnected first, because RepairDatabase's CheckRewritable refuses a file
      // that a connection of this process has open.
      session->Disconnect();
      std::string log;
      // The flag is cleared on both the failing and the succeeding path.
      repairing_ = true;
      try {
        RepairDatabase(log);
      } catch (...) {
        repairing_ = false;
        throw;
      }
      repairing_ = false;
      if (!log.empty())
        if (auto hooks = EngineHooks()) hooks->ShowMessage(log);
      // This reopens from scratch; if the repaired file still reports needing repair, the question
      // is asked again.
      OpenOnce();
      return;
    }
  }
  TVLMDiskDatabaseData& data = session->Data();
  // From here the properties mirror the file: ReadOnly may turn true, and the cipher, page size,
  // extent size and connection limit become the file's values, not those set before opening.
  readOnly_ = data.ReadOnly();
  cryptoAlgorithm_ = data.Password().CryptoAlgorithm;
  pageSize_ = static_cast<int32_t>(data.PageSize());
  pageCountInExtent_ = data.PageCountInExtent();
  maxConnections_ = data.MaxConnections();
  session_ = std::move(session);
  // The page manager is shared, so this connection's setting now applies to every connection on
  // the file.
  session_->Data().Pages().SetDurableCommits(durableCommits_);
  if (!openWarning_.empty() && !silentMode_)
    if (auto hooks = EngineHooks()) hooks->ShowMessage(openWarning_);
}

bool TVLMDatabase::AskPassword() {
  // An assigned OnPassword decides alone. The retry uses whatever Password is set then, so the
  // event is where a new one must be set.
  if (OnPassword) {
    bool retry = false;
    OnPassword(*this, retry);
    return retry;
  }
  if (silentMode_) return false;
  auto hooks = EngineHooks();
  if (!hooks) return false;
  std::string typed;
  bool ok = hooks->AskPassword(typed);
  if (ok) SetPassword(typed);
  // The typed copy is wiped whether or not the dialog was accepted.
  SecureWipe(typed);
  return ok;
}

void TVLMDatabase::Close() {
  if (!Connected()) return;
  // Listeners run while the session is still attached, so dependants can still use it.
  NotifyCloseListeners();
  TVLMSessionList& sessions = TVLMSessionList::Instance();
  std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
  if (TVLMSession* session = sessions.Find(sessionName_)) session->RemoveDatabase(this);
  // It is moved out first, so Connected() is false from here. For example, with two sharing
  // connections the first Close sees use_count 2 and leaves the file open.
  std::shared_ptr<TVLMDatabaseSession> session = std::move(session_);
  session_ = nullptr;
  // A handle shared with another open connection stays with it.
  if (session.use_count() == 1) session->Disconnect();
}

void TVLMDatabase::CreateDatabase() {
  if (databaseName_.empty()) throw EDatabaseError("Database name missing");
  if (Connected()) throw EDatabaseError(kOpenDatabase);
  // The call only rejects an unknown session name.
  SessionNamed(sessionName_);
  if (databaseFileName_.empty()) throw EDatabaseError("Cannot create database");
  // Creation is refused while any connection of this process has the file open.
  if (TVLMDatabaseRegistry::Instance().IsOpen(databaseFileName_))
    throw EVLMException(20092, "Cannot create database. Database is already open");
  TVLMDiskDatabaseData::CreateFile(databaseFileName_, TVLMPassword(password_, cryptoAlgorithm_),
                                   pageSize_, pageCountInExtent_, maxConnections_);
}

void TVLMDatabase::DeleteDatabase() {
  if (Connected()) throw EDatabaseError(kOpenDatabase);
  if (TVLMDatabaseRegistry::Instance().IsOpen(databaseFileName_))
    throw EDatabaseError("Cannot delete database file '" + databaseFileName_ + "': it is in use");
  // An unshared open fails while any other holder has the file open.
  TVLMDatabaseFile probe;
  try {
    probe.Open(databaseFileName_, TVLMDatabaseFile::kAccessRead, TVLMDatabaseFile::kShareNone);
  } catch (const EVLMException& e) {
    throw EDatabaseError("Cannot delete database file '" + databaseFileName_ + "': " + e.Text());
  }
  // The probe is closed before unlink so that the probe itself does not hold the file.
  probe.Close();
  struct stat st;
  // Owner write permission is added, and only the permission bits (07777) of the mode are kept. A
  // failed stat skips this and leaves unlink to report.
  if (stat(databaseFileName_.c_str(), &st) == 0)
    chmod(databaseFileName_.c_str(), (st.st_mode | S_IWUSR) & 07777);
  if (unlink(databaseFileName_.c_str()) != 0)
    throw EDatabaseError("Cannot delete database file '" + databaseFileName_ + "'");
}

void TVLMDatabase::SetTableRepair(TTableRepair repair) {
  std::lock_guard<std::mutex> lock(TableRepairMutex());
  TableRepair() = std::move(repair);
}

void TVLMDatabase::SetRewriteFileOpsForTests(std::shared_ptr<TVLMFileOps> ops) {
  rewriteOps_ = std::move(ops);
}

void TVLMDatabase::CheckRewritable() {
  if (databaseName_.empty()) throw EDatabaseError("Database name missing");
  SessionNamed(sessionName_);
  // The session name is checked before the connection state, so an unknown session is reported
  // first even on an open connection.
  if (Connected()) throw EDatabaseError(kOpenDatabase);
  struct stat st;
  if (databaseFileName_.empty() || stat(databaseFileName_.c_str(), &st) != 0)
    throw EDatabaseError("Database file '" + databaseFileName_ + "' does not exist");
  // Another connection of this process would go on using the replaced file.
  if (TVLMDatabaseRegistry::Instance().IsOpen(databaseFileName_))
    throw EDatabaseError("Cannot rewrite database file '" + databaseFileName_ +
                         "': another connection has it open");
}

void TVLMDatabase::BeginRewrite(const std::function<void(TVLMDatabase&)>& event,
                                const char* caption) {
  // The flag is reset on each run, so a window from an earlier run never receives progress or end
  // calls.
  waitShown_ = false;
  if (event) {
    event(*this);
  } else if (!silentMode_) {
    if (auto hooks = EngineHooks()) {
      hooks->BeginWait(caption);
      waitShown_ = true;
    }
  }
}

// A false result stops the rewrite. With neither an event nor a shown window, it always continues.
bool TVLMDatabase::ReportRewrite(const std::function<void(TVLMDatabase&, int, bool&)>& event,
                                 int percent) {
  bool go = true;
  if (event) {
    event(*this, percent, go);
  } else if (waitShown_) {
    if (auto hooks = EngineHooks()) go = hooks->ProgressWait(percent);
  }
  return go;
}

void TVLMDatabase::EndRewrite(const std::function<void(TVLMDatabase&)>& event, bool replaced,
                              const std::string& target, std::exception_ptr& failure) {
  // A copy that did not replace the file is never left behind.
  if (!replaced) ::unlink(target.c_str());
  try {
    if (event) {
      event(*this);
    } else if (waitShown_) {
      if (auto hooks = EngineHooks()) hooks->EndWait();
    }
  } catch (...) {
    // An earlier failure wins; an error from the end event is kept only when the rewrite itself
    // succeeded.
    if (!failure) failure = std::current_exception();
  }
  waitShown_ = false;
}

void TVLMDatabase::ChangePassword(const std::string& newPassword, std::string& log) {
  // The value -1 asks Rekey to keep the file's own cipher.
  Rekey(newPassword, -1, log);
}

void TVLMDatabase::ChangePassword(const std::string& newPassword, uint8_t newCryptoAlgorithm,
                                  std::string& log) {
  Rekey(newPassword, newCryptoAlgorithm, log);
}

void TVLMDatabase::Rekey(const std::string& newPassword, int cipher, std::string& log) {
  log.clear();
  CheckRewritable();
  // The cipher id is checked only for a non-empty new password, so an out-of-range id passes when
  // the password is removed.
  if (!newPassword.empty() && cipher >= kVLMCipherCount)
    throw EDatabaseError("Invalid cipher id " + std::to_string(cipher));
  const std::string target = databaseFileName_ + ".tmp";
  BeginRewrite(BeforeChangePassword, "Changing Database Password...");
  std::exception_ptr failure;
  bool replaced = false;
  // The property's value remains only when no cipher is given and the source is not encrypted.
  uint8_t newCryptoAlgorithm = cryptoAlgorithm_;
  try {
    TVLMDatabaseRewrite rewrite(rewriteOps_ ? rewriteOps_ : DefaultFileOps());
    rewrite.OpenSource(databaseFileName_, TVLMPassword(password_, cryptoAlgorithm_), false);
    // The file's own cipher, whatever the property said before the file was opened.
    if (cipher >= 0)
      newCryptoAlgorithm = static_cast<uint8_t>(cipher);
    else if (rewrite.Source().Encrypted())
      newCryptoAlgorithm = rewrite.Source().Header().Password().CryptoAlgorithm;
    const bool complete = rewrite.WriteCopy(
        target, TVLMPassword(newPassword, newCryptoAlgorithm),
        [&](int percent) { return ReportRewrite(OnChangePasswordProgress, percent); });
    // WriteCopy returns false only when the progress callback asked to stop.
    if (!complete)
      throw EDatabaseError("Changing the password of database file '" + databaseFileName_ +
                           "' was cancelled");
    rewrite.ReplaceSource(target);
    // This is set right after the rename, so EndRewrite keeps the file and the new password is
    // adopted even if Close then throws.
    replaced = true;
    rewrite.Close();
  } catch (...) {
    failure = std::current_exception();
  }
  EndRewrite(AfterChangePassword, replaced, target, failure);
  // The password and cipher change only when the file was replaced, even if a later step failed.
  if (replaced) {
    SetPassword(newPassword);
    cryptoAlgorithm_ = newCryptoAlgorithm;
  }
  if (failure) {
    // The text goes to the log; a non-std exception leaves "Unknown error". The original exception
    // is then rethrown unchanged.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      log = e.what();
    } catch (...) {
    }
    if (log.empty()) log = "Unknown error";
    std::rethrow_exception(failure);
  }
}

void TVLMDatabase::RepairDatabase(std::string& log) {
  log.clear();
  CheckRewritable();
  TTableRepair repairTables;
  {
    std::lock_guard<std::mutex> lock(TableRepairMutex());
    // The callback is copied out, so it runs without holding the mutex.
    repairTables = TableRepair();
  }
  if (!repairTables)
    throw EDatabaseError("Cannot repair database '" + databaseFileName_ +
                         "': the table engine is not available");
  const std::string target = databaseFileName_ + ".tmp";
  BeginRewrite(BeforeRepair, "Repairing Database...");
  std::exception_ptr failure;
  bool replaced = false;
  try {
    const std::shared_ptr<TVLMFileOps> ops = rewriteOps_ ? rewriteOps_ : DefaultFileOps();
    TVLMDatabaseRewrite rewrite(ops);
    rewrite.OpenSource(databaseFileName_, TVLMPassword(password_, cryptoAlgorithm_), true);
    // The copy keeps the file's own password, taken from the header and not from the property.
    const TVLMPassword password = rewrite.Source().Header().Password();
    // Pages are the first half of the work, tables the second.
    bool go = rewrite.WriteCopy(target, password, [&](int percent) {
      // Page progress is halved, so 60% of the copy reports 30. Table progress maps to 50 +
      // percent/2, so 40% of the tables reports 70.
      return ReportRewrite(OnRepairProgress, percent / 2);
    });
    // Damaged pages are logged but do not stop the repair.
    if (rewrite.DamagedPages() > 0)
      AppendLog(log, std::to_string(rewrite.DamagedPages()) +
                         " damaged pages could not be read; what they held is lost");
    if (go) {
      // The copy is private to this run: no other connection can know its name.
      TVLMDiskDatabaseData copy(target, ops);
      TVLMConnectParams params;
      params.FileName = target;
      params.Password = password;
      params.Exclusive = true;
      copy.Open(params);
      try {
        repairTables(copy, 0, log, [&](int percent) {
          // Once any report says stop, go stays false and the && skips every later report.
          go = go && ReportRewrite(OnRepairProgress, 50 + percent / 2);
          return go;
        });
        if (go) {
          // Every table is whole again: the file may say so.
          TVLMDiskPageManager& pages = copy.Pages();
          std::lock_guard<std::recursive_mutex> pagesLock(pages.Lock());
          // A broken page manager aborts the run before the copy could be marked consistent.
          if (pages.Broken())
            throw EDatabaseError("Cannot repair database '" + databaseFileName_ +
                                 "': writing the repaired copy failed");
          TVLMHeaderLock headerLock(pages.Header(), 20213);
          pages.Header().ReadMainHeader();
          if (pages.Header().MainHeader().State != TVLMMainHeader::kConsistent)
            pages.Header().WriteState(TVLMMainHeader::kConsistent);
          pages.Flush();
        }
      } catch (...) {
        // The copy's own close error is dropped, so the table-repair error is the one that
        // propagates.
        try {
          copy.Close();
        } catch (...) {
        }
        throw;
      }
      copy.Close();
    }
    // A stop in either half raises here, before the rename, so the old file stays as it was.
    if (!go)
      throw EDatabaseError("Repairing database file '" + databaseFileName_ + "' was cancelled");
    rewrite.ReplaceSource(target);
    replaced = true;
    rewrite.Close();
  } catch (...) {
    failure = std::current_exception();
  }
  EndRewrite(AfterRepair, replaced, target, failure);
  if (failure) {
    std::string text = "Unknown error";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    // The error text is appended to the log, so table errors and damaged-page lines logged earlier
    // are kept.
    AppendLog(log, text);
    std::rethrow_exception(failure);
  }
}

void TVLMDatabase::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  // The prior state is remembered so that a connection opened only for this call is closed again,
  // with close errors ignored.
  const bool wasConnected = Connected();
  try {
    Open();
    names = session_->Data().Tables().Names();
  } catch (...) {
    // Any failure, including a failed Open, yields an empty list rather than an exception.
    names.clear();
  }
  if (!wasConnected) {
    try {
      Close();
    } catch (...) {
    }
  }
}

void TVLMDatabase::StartTransaction() {
  if (!Connected()) throw EDatabaseError("Cannot perform this operation on a closed database");
  session_->StartTransaction();
}

int32_t TVLMDatabase::AddTransactionEndListener(std::function<void()> listener) {
  const int32_t token = ++nextCloseListener_;
  transactionEndListeners_.emplace_back(token, std::move(listener));
  return token;
}

void TVLMDatabase::RemoveTransactionEndListener(int32_t token) {
  std::erase_if(transactionEndListeners_,
                [token](const auto& entry) { return entry.first == token; });
}

void TVLMDatabase::NotifyTransactionEnd() noexcept {
  // A copy: a listener may unregister while it runs.
  auto listeners = transactionEndListeners_;
  for (auto& entry : listeners) {
    try {
      entry.second();
    } catch (...) {
    }
  }
}

void TVLMDatabase::Commit(bool forceFlush) {
  if (!Connected())
    throw EVLMException(20229, "Database is not in transaction. Cannot perform operation");
  try {
    session_->Commit(forceFlush);
  } catch (...) {
    // Listeners are told even when the commit raised; the original error then propagates.
    NotifyTransactionEnd();
    throw;
  }
  NotifyTransactionEnd();
}

void TVLMDatabase::Rollback() {
  if (!Connected())
    throw EVLMException(20229, "Database is not in transaction. Cannot perform operation");
  try {
    session_->Rollback();
  } catch (...) {
    NotifyTransactionEnd();
    throw;
  }
  NotifyTransactionEnd();
}

bool TVLMDatabase::InTransaction() const {
  // A closed connection returns false without touching the null session.
  return session_ && session_->InTransaction();
}

}  // namespace vlm
