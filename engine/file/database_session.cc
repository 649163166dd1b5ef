// TVLMDatabaseSession: a connection's session slot and transaction state on the shared file.

#include "engine/file/database_session.h"

#include "engine/file/exception.h"

namespace vlm {

TVLMDatabaseSession::~TVLMDatabaseSession() {
  try {
    Disconnect();
  } catch (...) {
  }
}

bool TVLMDatabaseSession::Connect(const TVLMConnectParams& params) {
  TVLMFileIdentity identity;
  if (!FileIdentity(params.FileName, identity))
    throw EDatabaseError("Database file '" + params.FileName + "' does not exist");
  TVLMDatabaseRegistry& registry = TVLMDatabaseRegistry::Instance();
  std::lock_guard<std::mutex> lock(registry.Mutex());
  std::shared_ptr<TVLMDiskDatabaseData> data = registry.Find(identity);
  bool needsRepair = false;
  bool opened = false;
  if (data) {
    if (data->Pages().Encrypted() && data->Password().Password != params.Password.Password)
      throw EVLMException(20298, "Database password is invalid.");
    if (data->MultiUser() != params.MultiUser)
      throw EVLMException(
          20235, "Cannot open database in multi-user and signle-user mode at the same time");
  } else {
    data = std::make_shared<TVLMDiskDatabaseData>(params.FileName);
    needsRepair = data->Open(params);
    opened = true;
  }
  try {
    std::lock_guard<std::recursive_mutex> pagesLock(data->Pages().Lock());
    if (data->MultiUser()) {
      sessionId_ = data->Sessions().Connect();
    } else {
      // The first single-user connection of the process takes every slot; when another
      // process holds one, the file is read-only here.
      if (data->SingleUserConnections == 0 && !data->Sessions().TakeSingleUserHold())
        data->Pages().Header().ForceReadOnly();
      ++data->SingleUserConnections;
      sessionId_ = 0;
    }
  } catch (...) {
    if (opened) data->Close();
    throw;
  }
  multiUser_ = data->MultiUser();
  ++data->Attached;
  if (opened) registry.Add(identity, data);
  data_ = std::move(data);
  return needsRepair;
}

void TVLMDatabaseSession::Disconnect() {
  if (!data_) return;
  std::shared_ptr<TVLMDiskDatabaseData> data = std::move(data_);
  data_ = nullptr;
  TVLMDatabaseRegistry& registry = TVLMDatabaseRegistry::Instance();
  std::lock_guard<std::mutex> lock(registry.Mutex());
  std::exception_ptr failure;
  try {
    std::lock_guard<std::recursive_mutex> pagesLock(data->Pages().Lock());
    if (inTransaction_) {
      inTransaction_ = false;
      data->Pages().RollbackSession(sessionId_);
      data->ReleaseUpdateLocks(sessionId_);
    }
    if (multiUser_) {
      // The slot's table and record locks would otherwise last until the file closes.
      data->ReleaseSessionLocks(sessionId_);
      data->Sessions().Disconnect(sessionId_);
    } else if (--data->SingleUserConnections == 0) {
      data->Sessions().ReleaseSingleUserHold();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (--data->Attached == 0) {
    registry.Remove(data.get());
    try {
      data->Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  sessionId_ = -1;
  if (failure) std::rethrow_exception(failure);
}

void TVLMDatabaseSession::StartTransaction() {
  if (!data_) throw EDatabaseError("Cannot perform this operation on a closed database");
  if (inTransaction_) throw EDatabaseError("Database already in transaction");
  inTransaction_ = true;
}

void TVLMDatabaseSession::Commit(bool forceFlush) {
  if (!data_ || !inTransaction_)
    throw EVLMException(20229, "Database is not in transaction. Cannot perform operation");
  // Every table the session changed stays locked until its pages are in the file, so no other
  // process works on a table whose committed state is about to change. Waiting happens before
  // the database lock is taken; when it fails the transaction stays open.
  if (multiUser_ && !data_->LockModifiedTables(sessionId_))
    throw EVLMException(20233, "Cannot commit changes. Locks of modified tables failed");
  inTransaction_ = false;
  try {
    std::lock_guard<std::recursive_mutex> pagesLock(data_->Pages().Lock());
    data_->Pages().CommitSession(sessionId_, forceFlush && !data_->ReadOnly());
  } catch (...) {
    data_->ReleaseUpdateLocks(sessionId_);
    throw;
  }
  data_->ReleaseUpdateLocks(sessionId_);
}

void TVLMDatabaseSession::Rollback() {
  if (!data_ || !inTransaction_)
    throw EVLMException(20229, "Database is not in transaction. Cannot perform operation");
  inTransaction_ = false;
  try {
    std::lock_guard<std::recursive_mutex> pagesLock(data_->Pages().Lock());
    data_->Pages().RollbackSession(sessionId_);
  } catch (...) {
    data_->ReleaseUpdateLocks(sessionId_);
    throw;
  }
  data_->ReleaseUpdateLocks(sessionId_);
  data_->SessionRolledBack(sessionId_);
  for (auto& listener : AfterRollback) listener();
}

}  // namespace vlm
