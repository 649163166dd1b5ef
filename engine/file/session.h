// TVLMSession and TVLMSessionList: named groups of connections. The engine creates one session
// named "Default" at start-up, which every connection without another SessionName uses. Inside
// a session a DatabaseName belongs to one open connection, unless both connections share their
// handle (HandleShared).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlm {

class TVLMDatabase;

class TVLMSession {
 public:
  explicit TVLMSession(std::string name) : sessionName_(std::move(name)) {}
  const std::string& SessionName() const { return sessionName_; }
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  // Open connections of this session. REQUIRES: the list's mutex held.
  const std::vector<TVLMDatabase*>& Databases() const { return databases_; }
  void AddDatabase(TVLMDatabase* database);
  void RemoveDatabase(TVLMDatabase* database);

 private:
  std::string sessionName_;
  bool active_ = false;
  std::vector<TVLMDatabase*> databases_;
};

class TVLMSessionList {
 public:
  static TVLMSessionList& Instance();
  std::recursive_mutex& Mutex() { return mutex_; }
  // Case-insensitive lookup; nullptr when missing.
  TVLMSession* Find(const std::string& name);
  // "Duplicate session name '%s'" when the name is taken; "Session name missing" when empty.
  TVLMSession& Add(const std::string& name);
  void Remove(const std::string& name);

 private:
  TVLMSessionList();
  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<TVLMSession>> sessions_;
};

}  // namespace vlm
