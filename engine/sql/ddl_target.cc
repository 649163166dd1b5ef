// Finding the database of a statement's table: the statement's own, the in-memory one, or a
// connection named in the statement.
#include "engine/sql/ddl_target.h"

#include <mutex>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/file/session.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/meta_object_def.h"
#include "engine/tables/temp_table.h"

namespace vlm {

namespace {

thread_local std::string statementSession;

std::string SessionToSearch() {
  return statementSession.empty() ? std::string("Default") : statementSession;
}

// The connection of `name` in the session, or nullptr.
TVLMDatabase* FindConnection(const std::string& sessionName, const std::string& name) {
  TVLMSessionList& sessions = TVLMSessionList::Instance();
  std::lock_guard<std::recursive_mutex> lock(sessions.Mutex());
  TVLMSession* session = sessions.Find(sessionName);
  if (session == nullptr) throw EVLMException(20002, "Invalid session name '%s'", {sessionName});
  for (TVLMDatabase* candidate : session->Databases())
    if (VLMSameObjectName(candidate->DatabaseName(), name)) return candidate;
  return nullptr;
}

}  // namespace

TVLMTargetDatabase::TVLMTargetDatabase(const TVLMCursorSession& own, bool inMemory,
                                       const std::string& databaseName, const std::string& password)
    : session_(own) {
  if (inMemory || VLMSameObjectName(databaseName, TVLMMemoryDatabaseData::kName)) {
    // In-memory tables live outside any transaction of the file.
    session_ = VLMTableSession(VLMMemoryDatabase(), own.SessionId);
    own_ = false;
    inMemory_ = true;
    return;
  }
  if (databaseName.empty()) return;
  try {
    const std::string sessionName = SessionToSearch();
    TVLMDatabase* db = FindConnection(sessionName, databaseName);
    if (db == nullptr) {
      opened_ = std::make_unique<TVLMDatabase>();
      opened_->SetSilentMode(true);
      opened_->SetSessionName(sessionName);
      opened_->SetDatabaseName(databaseName);
      opened_->SetDatabaseFileName(databaseName);
      opened_->SetPassword(password);
      db = opened_.get();
    }
    if (!db->Connected()) db->Open();
    TVLMDatabaseSession* attached = db->SessionObject();
    if (attached == nullptr) throw EDatabaseError("Database open error");
    engine_ = VLMTableEngineFor(attached->Data());
    if (engine_.get() == own.Database && attached->SessionId() == own.SessionId) {
      // The statement's own connection under its own name.
      engine_.reset();
      opened_.reset();
      return;
    }
    own_ = false;
    session_ = VLMConnectionSession(*db, *engine_);
  } catch (const EVLMException&) {
    engine_.reset();
    opened_.reset();
    throw;
  } catch (const std::exception& error) {
    engine_.reset();
    opened_.reset();
    // The connection layer's own errors carry no code; a statement's errors do.
    throw EVLMException(kVLMErrTargetDatabase, "%s", {std::string(error.what())});
  }
}

TVLMTargetDatabase::~TVLMTargetDatabase() {
  engine_.reset();
  if (!opened_) return;
  try {
    opened_->Close();
  } catch (...) {
    // The statement's work is done; a failing close must not hide its outcome.
  }
}

TVLMStatementSessionScope::TVLMStatementSessionScope(std::string sessionName)
    : previous_(std::move(statementSession)) {
  statementSession = std::move(sessionName);
}

TVLMStatementSessionScope::~TVLMStatementSessionScope() {
  statementSession = std::move(previous_);
}

}  // namespace vlm
