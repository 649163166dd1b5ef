// TVLMDatabase: the connection through which an application opens, creates, closes and
// re-keys a database file, and runs transactions on it.
//
// Several connections in one process may use the same file; they share one open state of the
// file (its page manager, internal files and locks), found by the file's identity. A wrong
// password raises EVLMException 30445 after the OnPassword event declined to retry; a file
// without the database signature raises 10470.
//
// Properties follow the getter/setter convention: X() and SetX(value). Events are public
// std::function members.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlm {

class TVLMDatabaseSession;
class TVLMDiskDatabaseData;
class TVLMFileOps;

class TVLMDatabase {
 public:
  TVLMDatabase();
  ~TVLMDatabase();
  TVLMDatabase(const TVLMDatabase&) = delete;
  TVLMDatabase& operator=(const TVLMDatabase&) = delete;

  // Published properties.
  bool Connected() const;
  void SetConnected(bool connected);
  std::string CurrentVersion() const { return "5.15 "; }
  const std::string& DatabaseFileName() const { return databaseFileName_; }
  void SetDatabaseFileName(const std::string& fileName);  // closes an open connection
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool shared) { handleShared_ = shared; }
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool keep) { keepConnection_ = keep; }
  int32_t MaxConnections() const { return maxConnections_; }
  void SetMaxConnections(int32_t count) { maxConnections_ = count; }
  bool MultiUser() const { return multiUser_; }
  void SetMultiUser(bool multiUser) { multiUser_ = multiUser; }
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  bool SilentMode() const { return silentMode_; }
  void SetSilentMode(bool silent) { silentMode_ = silent; }
  bool DisableTempFiles() const { return disableTempFiles_; }
  void SetDisableTempFiles(bool disable) { disableTempFiles_ = disable; }
  // Whether commits that are not given a flush choice (autocommitted changes) are synced to the
  // disk, so they survive a power cut; off by default, since each such commit then waits for
  // several syncs. Either way a commit writes its journal first, so a killed process never
  // loses a committed change. Connections that share an open file share the setting: the last
  // one set applies.
  bool DurableCommits() const { return durableCommits_; }
  void SetDurableCommits(bool durable);
  // What the last Open found that the user should know (such as a read-only open of a file
  // whose interrupted commit only a writer can undo); empty when nothing. Unless SilentMode,
  // it is also shown through the engine hooks.
  const std::string& OpenWarning() const { return openWarning_; }

  // Public properties that matter when a file is created; Open takes them from the file.
  uint8_t CryptoAlgorithm() const { return cryptoAlgorithm_; }
  void SetCryptoAlgorithm(uint8_t id) { cryptoAlgorithm_ = id; }
  int32_t PageSize() const { return pageSize_; }
  void SetPageSize(int32_t size) { pageSize_ = size; }
  int32_t PageCountInExtent() const { return pageCountInExtent_; }
  void SetPageCountInExtent(int32_t count) { pageCountInExtent_ = count; }

  // Events.
  // What depends on this connection (the datasets over it) registers here and is told, in
  // registration order, before the connection closes or goes away. The token unregisters.
  int32_t AddCloseListener(std::function<void()> listener);
  void RemoveCloseListener(int32_t token);
  // Told after each Commit or Rollback through this connection (also one that raised), so that
  // what was kept open for the transaction lets go; the token unregisters.
  int32_t AddTransactionEndListener(std::function<void()> listener);
  void RemoveTransactionEndListener(int32_t token);

  std::function<void(TVLMDatabase& sender, bool& Continue)> OnPassword;
  std::function<void(TVLMDatabase& sender, bool& DoRepair)> OnNeedRepair;
  std::function<void(TVLMDatabase& sender)> BeforeChangePassword;
  std::function<void(TVLMDatabase& sender, int percentDone, bool& Continue)>
      OnChangePasswordProgress;
  std::function<void(TVLMDatabase& sender)> AfterChangePassword;
  std::function<void(TVLMDatabase& sender)> BeforeRepair;
  std::function<void(TVLMDatabase& sender, int percentDone, bool& Continue)> OnRepairProgress;
  std::function<void(TVLMDatabase& sender)> AfterRepair;

  // Operations.
  void Open();
  void Close();
  // Creates the file named by DatabaseFileName; the connection stays closed.
  void CreateDatabase();
  // Deletes the file; the connection must be closed.
  void DeleteDatabase();
  // Rewrites the whole file under a new password (and cipher): a new file is written beside it
  // (DatabaseFileName + ".tmp"), synced and renamed over the old one. The connection must be
  // closed, and no other connection may have the file open. `log` receives the error text of a
  // run that did not replace the file; such a run also raises, and leaves the old file as it
  // was, openable with the old password.
  void ChangePassword(const std::string& newPassword, std::string& log);
  void ChangePassword(const std::string& newPassword, uint8_t newCryptoAlgorithm, std::string& log);
  // Rewrites the file with its own password into DatabaseFileName + ".tmp", repairing every
  // table there (record-page index, header data, indexes), and renames it over the old file.
  // Errors of single tables go to `log` and the run goes on; a run that was stopped or could
  // not replace the file raises and leaves the old file as it was.
  void RepairDatabase(std::string& log);

  // The table layer's part of a repair, installed by it (VLMRegisterDatabaseRepair): repairs
  // every table of the connection's open file, appending errors to the log and reporting
  // 0..100 through `progress` (false stops the run).
  using TTableRepair =
      std::function<void(TVLMDiskDatabaseData& database, int32_t session, std::string& log,
                         const std::function<bool(int)>& progress)>;
  static void SetTableRepair(TTableRepair repair);

  // The file operations ChangePassword and RepairDatabase read and write through (tests inject
  // failures there); nullptr restores the plain system calls.
  void SetRewriteFileOpsForTests(std::shared_ptr<TVLMFileOps> ops);

  // Names of the tables, in creation order. Opens the connection when needed and restores the
  // previous state; errors leave the list empty.
  void GetTableNames(std::vector<std::string>& names);

  void StartTransaction();
  void Commit(bool forceFlush = true);
  void Rollback();
  bool InTransaction() const;

  // The open connection's attachment to the shared file state (nullptr while closed); the
  // table and dataset layers work through it.
  TVLMDatabaseSession* SessionObject() const { return session_.get(); }

 private:
  void OpenOnce();
  bool AskPassword();
  // cipher < 0 keeps the file's own cipher.
  void Rekey(const std::string& newPassword, int cipher, std::string& log);
  // The checks every rewrite makes before it touches anything.
  void CheckRewritable();
  // Calls `event`, or shows the engine's wait window when it is not assigned.
  void NotifyCloseListeners();
  void BeginRewrite(const std::function<void(TVLMDatabase&)>& event, const char* caption);
  // Ends a rewrite: removes the copy unless it replaced the file, then fires `event` (or closes
  // the wait window); a failure there is kept in `failure` unless one is already there.
  void EndRewrite(const std::function<void(TVLMDatabase&)>& event, bool replaced,
                  const std::string& target, std::exception_ptr& failure);
  bool ReportRewrite(const std::function<void(TVLMDatabase&, int, bool&)>& event, int percent);

  std::string databaseFileName_;
  std::string databaseName_;
  std::string password_;
  std::string sessionName_ = "Default";
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool handleShared_ = false;
  bool keepConnection_ = true;
  int32_t maxConnections_ = 500;
  bool multiUser_ = false;
  bool silentMode_ = false;
  bool disableTempFiles_ = false;
  bool durableCommits_ = false;
  std::string openWarning_;
  uint8_t cryptoAlgorithm_ = 0;
  int32_t pageSize_ = 4096;
  int32_t pageCountInExtent_ = 8;
  std::shared_ptr<TVLMDatabaseSession> session_;
  std::vector<std::pair<int32_t, std::function<void()>>> closeListeners_;
  int32_t nextCloseListener_ = 0;
  std::vector<std::pair<int32_t, std::function<void()>>> transactionEndListeners_;
  void NotifyTransactionEnd() noexcept;
  std::shared_ptr<TVLMFileOps> rewriteOps_;
  bool repairing_ = false;  // a repair runs: no repair question while it opens the file
  bool waitShown_ = false;  // the engine's wait window stands in for an unassigned event
};

}  // namespace vlm
