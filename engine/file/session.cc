// TVLMSession and TVLMSessionList: named groups of connections and the "Default" session.

#include "engine/file/session.h"

#include <algorithm>

#include "engine/file/exception.h"
#include "engine/system/table_list_file.h"

namespace vlm {

// Adding a connection twice keeps one entry; any add, even a repeat, marks the session active, and
// nothing here clears active_ when the last connection leaves.
void TVLMSession::AddDatabase(TVLMDatabase* database) {
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
  active_ = true;
}

// Removes every occurrence of the pointer; a pointer not in the list changes nothing.
void TVLMSession::RemoveDatabase(TVLMDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TVLMSessionList& TVLMSessionList::Instance() {
  // A function-local static, so the list and its Default session are built on first use.
  static TVLMSessionList list;
  return list;
}

TVLMSessionList::TVLMSessionList() {
  sessions_.push_back(std::make_unique<TVLMSession>("Default"));
}

TVLMSession* TVLMSessionList::Find(const std::string& name) {
  // The mutex is recursive because Add calls Find while already holding it.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& s : sessions_)
    if (SameObjectName(s->SessionName(), name)) return s.get();
  return nullptr;
}

TVLMSession& TVLMSessionList::Add(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (name.empty()) throw EDatabaseError("Session name missing");
  if (Find(name)) throw EDatabaseError("Duplicate session name '" + name + "'");
  sessions_.push_back(std::make_unique<TVLMSession>(name));
  return *sessions_.back();
}

void TVLMSessionList::Remove(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (!SameObjectName((*it)->SessionName(), name)) continue;
    // Only a session with no connections is removed; an unknown name is ignored, and Default can
    // be removed like any other.
    if (!(*it)->Databases().empty())
      throw EDatabaseError("Cannot perform this operation on an active session");
    sessions_.erase(it);
    return;
  }
}

}  // namespace vlm
