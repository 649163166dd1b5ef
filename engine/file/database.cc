// TVLMDatabase: opening, creating, closing and re-keying a file through the shared open state,
// with the password retries and transactions of one connection.

#include "engine/file/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/file/database_file.h"
#include "engine/file/database_session.h"
#include "engine/file/engine_hooks.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/file/session.h"
#include "engine/system/table_list_file.h"

namespace vlm {
namespace {

constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";
constexpr const char* kNeedRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";

// A read-only connection cannot play back the journal of a commit that was cut short: it sees
// the file half-written, which a repair would make permanent.
bool HotJournalLeft(TVLMDiskDatabaseData& data) {
  return data.ReadOnly() &&
         data.Pages().Header().JournalAtOpen() == TVLMJournal::Recovery::Restored;
}

TVLMSession& SessionNamed(const std::string& name) {
  TVLMSession* session = TVLMSessionList::Instance().Find(name);
  if (!session) throw EVLMException(20002, "Invalid session name '%s'", {name});
  return *session;
}

}  // namespace

TVLMDatabase::TVLMDatabase() = default;

TVLMDatabase::~TVLMDatabase() {
  try {
    Close();
  } catch (...) {
  }
  SecureWipe(password_);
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
  if (fileName == databaseFileName_) return;
  Close();
  databaseFileName_ = fileName;
}

void TVLMDatabase::SetDatabaseName(const std::string& name) {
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
  std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
  TVLMSession& session = SessionNamed(sessionName_);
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
  if (databaseFileName_.empty() || stat(databaseFileName_.c_str(), &st) != 0)
    throw EDatabaseError("Database file '" + databaseFileName_ + "' does not exist");
  for (;;) {
    try {
      OpenOnce();
      break;
    } catch (const EVLMException& e) {
      if (e.NativeError() != 30445 || !AskPassword()) throw;
    }
  }
  session.AddDatabase(this);
}

void TVLMDatabase::OpenOnce() {
  auto session = std::make_shared<TVLMDatabaseSession>();
  TVLMConnectParams params;
  params.FileName = databaseFileName_;
  params.Password = TVLMPassword(password_, cryptoAlgorithm_);
  params.ReadOnly = readOnly_;
  params.Exclusive = exclusive_;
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
  if (needsRepair && !silentMode_) {
    bool repair = false;
    if (OnNeedRepair) {
      OnNeedRepair(*this, repair);
    } else if (auto hooks = EngineHooks()) {
      repair = hooks->AskYesNo(kNeedRepairQuestion);
    }
    if (repair) {
      session->Disconnect();
      throw EDatabaseError("Cannot repair database '" + databaseFileName_ +
                           "': repairing is not available in this version");
    }
  }
  TVLMDiskDatabaseData& data = session->Data();
  readOnly_ = data.ReadOnly();
  cryptoAlgorithm_ = data.Password().CryptoAlgorithm;
  pageSize_ = static_cast<int32_t>(data.PageSize());
  pageCountInExtent_ = data.PageCountInExtent();
  maxConnections_ = data.MaxConnections();
  session_ = std::move(session);
  session_->Data().Pages().SetDurableCommits(durableCommits_);
  if (!openWarning_.empty() && !silentMode_)
    if (auto hooks = EngineHooks()) hooks->ShowMessage(openWarning_);
}

bool TVLMDatabase::AskPassword() {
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
  SecureWipe(typed);
  return ok;
}

void TVLMDatabase::Close() {
  if (!Connected()) return;
  TVLMSessionList& sessions = TVLMSessionList::Instance();
  std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
  if (TVLMSession* session = sessions.Find(sessionName_)) session->RemoveDatabase(this);
  std::shared_ptr<TVLMDatabaseSession> session = std::move(session_);
  session_ = nullptr;
  // A handle shared with another open connection stays with it.
  if (session.use_count() == 1) session->Disconnect();
}

void TVLMDatabase::CreateDatabase() {
  if (databaseName_.empty()) throw EDatabaseError("Database name missing");
  if (Connected()) throw EDatabaseError(kOpenDatabase);
  SessionNamed(sessionName_);
  if (databaseFileName_.empty()) throw EDatabaseError("Cannot create database");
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
  probe.Close();
  struct stat st;
  if (stat(databaseFileName_.c_str(), &st) == 0)
    chmod(databaseFileName_.c_str(), (st.st_mode | S_IWUSR) & 07777);
  if (unlink(databaseFileName_.c_str()) != 0)
    throw EDatabaseError("Cannot delete database file '" + databaseFileName_ + "'");
}

void TVLMDatabase::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  const bool wasConnected = Connected();
  try {
    Open();
    names = session_->Data().Tables().Names();
  } catch (...) {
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

void TVLMDatabase::Commit(bool forceFlush) {
  if (!Connected())
    throw EVLMException(20229, "Database is not in transaction. Cannot perform operation");
  session_->Commit(forceFlush);
}

void TVLMDatabase::Rollback() {
  if (!Connected())
    throw EVLMException(20229, "Database is not in transaction. Cannot perform operation");
  session_->Rollback();
}

bool TVLMDatabase::InTransaction() const {
  return session_ && session_->InTransaction();
}

}  // namespace vlm
