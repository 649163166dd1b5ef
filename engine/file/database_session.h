// TVLMDatabaseSession: an open connection's attachment to the shared state of its file. It
// holds the connection's session slot (its page-manager session id: the slot in multi-user
// mode, 0 in single-user mode) and its transaction state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/file/disk_database_data.h"

namespace vlm {

class TVLMDatabaseSession {
 public:
  TVLMDatabaseSession() = default;
  ~TVLMDatabaseSession();
  TVLMDatabaseSession(const TVLMDatabaseSession&) = delete;
  TVLMDatabaseSession& operator=(const TVLMDatabaseSession&) = delete;

  // Finds or opens the shared state of the file and takes a session slot. Returns needs-repair
  // (only when this call opened the file). 20298 for another password on an open encrypted
  // file, 20235 when single-user and multi-user connections would mix.
  bool Connect(const TVLMConnectParams& params);
  // Rolls back an open transaction, gives the slot back and, with the last connection, closes
  // the file.
  void Disconnect();
  bool Connected() const { return data_ != nullptr; }

  TVLMDiskDatabaseData& Data() { return *data_; }
  int32_t SessionId() const { return sessionId_; }

  void StartTransaction();
  void Commit(bool forceFlush);
  void Rollback();
  bool InTransaction() const { return inTransaction_; }
  // Called after a rollback so open tables can drop their in-memory state.
  std::vector<std::function<void()>> AfterRollback;

 private:
  std::shared_ptr<TVLMDiskDatabaseData> data_;
  int32_t sessionId_ = -1;
  bool multiUser_ = false;
  bool inTransaction_ = false;
};

}  // namespace vlm
