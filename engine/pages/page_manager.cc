// The generic page cache and the sessions' dirty pages, added and deleted page numbers: commit,
// rollback and the checks that keep one session from writing over another.
#include "engine/pages/page_manager.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <string>

#include "engine/file/engine_random.h"
#include "engine/file/exception.h"

namespace vlm {

// The value is MemAvailable (in kB) times 1024, divided by 1000 and capped at 65536; e.g. 40,000
// kB gives 40,960 pages. When the file cannot be read or has no such key, the loop ends and the
// cap is returned.
size_t TVLMPageManager::DefaultCacheCapacity() {
  constexpr size_t kMaxPages = 65536;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return std::min<size_t>(kib * 1024 / 1000, kMaxPages);
  }
  return kMaxPages;
}

TVLMPageManager::TVLMPageManager(uint32_t pageSize)
    : pageSize_(pageSize), cacheCapacity_(DefaultCacheCapacity()) {}

TVLMPageManager::~TVLMPageManager() = default;

TVLMPageManager::SessionRecord* TVLMPageManager::FindSession(int32_t session) const {
  for (const auto& s : sessions_)
    if (s->id == session) return s.get();
  return nullptr;
}

// A record is created on first use, so any valid id gets one; only kVLMInvalidSession is refused.
TVLMPageManager::SessionRecord& TVLMPageManager::SessionFor(int32_t session) {
  if (session == kVLMInvalidSession) throw EVLMException(20186, "Invalid Session ID");
  if (SessionRecord* s = FindSession(session)) return *s;
  sessions_.push_back(std::make_unique<SessionRecord>());
  sessions_.back()->id = session;
  return *sessions_.back();
}

bool TVLMPageManager::SessionHasChanges(int32_t session) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const SessionRecord* s = FindSession(session);
  return s && (!s->dirty.Empty() || !s->added.empty() || !s->deleted.empty());
}

bool TVLMPageManager::IsPageCurrent(int32_t, TVLMPage&) {
  return false;
}
void TVLMPageManager::RememberPageVersion(int32_t, TVLMPage&) {}
void TVLMPageManager::RefreshPage(TVLMPage&) {}

// Callers hold mutex_. A page with no holds is taken over by the asking session; while it is held,
// another session gets 20090 and the same session just adds a hold. The session's held count
// mirrors each hold for CheckCommittable.
void TVLMPageManager::TakeHold(TVLMPage* page, int32_t session) {
  if (page->UseCount() > 0 && page->SessionId() != session)
    throw EVLMException(20090, "Page is used by other session");
  page->SetSessionId(session);
  page->SetUseCount(page->UseCount() + 1);
  SessionFor(session).held++;
}

TVLMPage* TVLMPageManager::AddPage(int32_t session, uint16_t type) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SessionRecord& s = SessionFor(session);
  auto page = std::make_unique<TVLMPage>(this, pageSize_);
  AllocatePageNo(*page);
  const int32_t pageNo = page->PageNo();
  // The number is checked before the hold is counted, so a failed allocation leaves s.held as it
  // was and the unique_ptr frees the page.
  if (pageNo == -1) throw EVLMException(20064, "Invalid page number");
  page->SetUseCount(1);
  ++s.held;
  page->SetSessionId(session);
  page->SetDirty(true);
  page->SetLoaded(false);
  page->SetStoredPlain(IsStoredPlainType(type));
  page->SetPageType(type);
  // A new page starts from a random counter below 0x3FFFFFFF rather than from 0.
  page->SetModificationCounter(static_cast<int32_t>(EngineRandomBelow(0x3FFFFFFF)));
  // A cached copy under a reused number holds old contents; removing it makes other sessions miss
  // the cache and hit the dirty-list check, which raises 20090.
  DropCachedPage(pageNo);
  TVLMPage* raw = s.dirty.Insert(std::move(page));
  raw->SetWhere(TVLMPage::Place::Dirty);
  s.added.insert(pageNo);
  return raw;
}

TVLMPage* TVLMPageManager::GetPage(int32_t session, int32_t pageNo, bool checkCurrency,
                                   uint16_t expectedType) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SessionRecord& s = SessionFor(session);
  // Lookup order: the session's own dirty list, the shared cache, the other sessions' dirty lists,
  // and only then the disk.
  if (TVLMPage* page = s.dirty.Find(pageNo)) {
    TakeHold(page, session);
    return page;
  }
  if (TVLMPage* page = cache_.Find(pageNo)) {
    if (page->UseCount() > 0 && page->SessionId() != session)
      throw EVLMException(20090, "Page is used by other session");
    // In this class IsPageCurrent returns false, so with checkCurrency each cache hit calls
    // RefreshPage and RememberPageVersion.
    if (checkCurrency && !IsPageCurrent(session, *page)) {
      RefreshPage(*page);
      RememberPageVersion(session, *page);
    }
    TakeHold(page, session);
    return page;
  }
  // A page another session changed is not current on disk: never read it behind its back.
  for (const auto& other : sessions_)
    if (other->id != session && other->dirty.Find(pageNo))
      throw EVLMException(20090, "Page is used by other session");

  auto page = std::make_unique<TVLMPage>(this, pageSize_);
  page->SetPageNo(pageNo);
  // A failed read or a wrong type throws before insertion, so the unique_ptr frees the page and
  // the cache never sees it.
  if (!ReadPage(*page)) throw EVLMException(10468, "Cannot read page. PageNo: %d", {pageNo});
  if (expectedType != kVLMAnyPageType && page->PageType() != expectedType)
    throw EVLMException(20153,
                        "Invalid page type. Possibly data is corrupted. Expected type %d, but "
                        "found %d",
                        {expectedType, page->PageType()});
  page->SetLoaded(true);
  RememberPageVersion(session, *page);
  // Only a page that was read, checked and typed enters the cache.
  TVLMPage* raw = cache_.Insert(std::move(page));
  raw->SetWhere(TVLMPage::Place::Cache);
  TakeHold(raw, session);
  return raw;
}

void TVLMPageManager::ReleasePage(TVLMPage* page) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (page->UseCount() > 0) {
    page->SetUseCount(page->UseCount() - 1);
    if (SessionRecord* holder = FindSession(page->SessionId())) --holder->held;
  }
  // Pages still held, or already living in a dirty list, need nothing more.
  if (page->UseCount() > 0 || page->Where() != TVLMPage::Place::Cache) return;
  if (page->Dirty()) {
    // A cached page changed by its holder now belongs to that session until it commits.
    SessionRecord& s = SessionFor(page->SessionId());
    // Extract moves ownership without a new object, so pointers held by callers stay valid.
    std::unique_ptr<TVLMPage> owned = cache_.Extract(page->PageNo());
    owned->SetWhere(TVLMPage::Place::Dirty);
    s.dirty.Insert(std::move(owned));
  } else {
    cache_.Touch(page->PageNo());
  }
  Evict();
}

void TVLMPageManager::Evict() {
  // Only unheld pages are taken, so the cache can stay over capacity when its oldest pages are
  // held. Example: capacity 100, count 103 gives excess 3, and the callback returns false once
  // three unheld pages are collected.
  if (cache_.Count() <= cacheCapacity_) return;
  size_t excess = cache_.Count() - cacheCapacity_;
  std::vector<int32_t> victims;
  cache_.WalkOldestFirst([&](TVLMPage* page) {
    if (page->UseCount() == 0) victims.push_back(page->PageNo());
    return victims.size() < excess;
  });
  for (int32_t pageNo : victims) cache_.Delete(pageNo);
}

void TVLMPageManager::DropCleanPages() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<int32_t> clean;
  cache_.WalkOldestFirst([&](TVLMPage* page) {
    if (page->UseCount() == 0 && !page->Dirty()) clean.push_back(page->PageNo());
    return true;
  });
  for (int32_t pageNo : clean) cache_.Delete(pageNo);
}

void TVLMPageManager::DropCachedPage(int32_t pageNo) {
  if (cache_.Find(pageNo)) cache_.Delete(pageNo);
}

// Claimed means deleted or dirty in another session, or dirty in the cache under another session's
// id.
bool TVLMPageManager::ClaimedByOtherSession(int32_t session, int32_t pageNo) const {
  for (const auto& other : sessions_)
    if (other->id != session && (other->deleted.count(pageNo) || other->dirty.Find(pageNo)))
      return true;
  const TVLMPage* cached = cache_.Find(pageNo);
  return cached && cached->Dirty() && cached->SessionId() != session;
}

void TVLMPageManager::DeletePage(int32_t session, int32_t pageNo) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SessionRecord& s = SessionFor(session);
  // Two sessions freeing one page, or one freeing what another still writes, would hand the
  // page out while it is in use.
  if (ClaimedByOtherSession(session, pageNo))
    throw EVLMException(20090, "Page is used by other session");
  s.deleted.insert(pageNo);
}

void TVLMPageManager::CommitSession(int32_t session) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CommitPages(session);
}

void TVLMPageManager::CheckCommittable(int32_t session) const {
  const SessionRecord* s = FindSession(session);
  if (!s) return;
  // Holds not accounted for by the dirty list are on cached pages; counting them avoids a walk
  // over the whole cache on every commit.
  int heldInDirty = 0;
  // Example: held 3 while the dirty pages carry 1 hold in total means 2 holds sit on cached pages,
  // so 20152 is raised.
  for (TVLMPage* page : s->dirty.Pages()) heldInDirty += page->UseCount();
  if (s->held > heldInDirty) throw EVLMException(20152, "Some session pages are not released");
  for (TVLMPage* page : s->dirty.Pages()) {
    // Pages that are also deleted are skipped because CommitPages removes them from the dirty list
    // before any write.
    if (s->deleted.count(page->PageNo())) continue;
    if (!page->Dirty()) throw EVLMException(20085, "Invalid dirty page");
    if (page->UseCount() > 0) throw EVLMException(20086, "Cannot write used page");
  }
  // Another session may have changed a page after this one deleted it.
  for (int32_t pageNo : s->deleted)
    if (ClaimedByOtherSession(session, pageNo))
      throw EVLMException(20090, "Page is used by other session");
}

// Runs under the lock taken by CommitSession; all checks come before any number is freed.
void TVLMPageManager::CommitPages(int32_t session) {
  SessionRecord* s = FindSession(session);
  if (!s) return;
  CheckCommittable(session);
  // Each number leaves the lists as soon as it is freed, so a commit that fails half-way knows
  // which of its numbers are still held.
  while (!s->deleted.empty()) {
    const int32_t pageNo = *s->deleted.begin();
    FreePageNo(pageNo);
    s->deleted.erase(s->deleted.begin());
    s->added.erase(pageNo);
    if (s->dirty.Find(pageNo)) s->dirty.Delete(pageNo);
    DropCachedPage(pageNo);
  }
  // The pointers are copied because Extract changes the dirty list inside the loop. If WritePages
  // throws, every page stays in the list, still dirty.
  const std::vector<TVLMPage*> pages = s->dirty.Pages();
  WritePages(pages);
  for (TVLMPage* page : pages) {
    page->SetDirty(false);
    std::unique_ptr<TVLMPage> owned = s->dirty.Extract(page->PageNo());
    DropCachedPage(owned->PageNo());
    // A page that finds no room is destroyed with owned at the end of the iteration, and its
    // destructor gives its buffer back.
    if (cache_.Count() < cacheCapacity_) {
      owned->SetWhere(TVLMPage::Place::Cache);
      cache_.Insert(std::move(owned));
    }
  }
  s->dirty.Clear();
  s->added.clear();
}

void TVLMPageManager::WritePages(const std::vector<TVLMPage*>& pages) {
  for (TVLMPage* page : pages) WritePage(*page);
}

void TVLMPageManager::RollbackSession(int32_t session) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SessionRecord* s = FindSession(session);
  if (!s) return;
  // Every page is checked before anything is cleared, so a failed check leaves the session
  // unchanged.
  for (TVLMPage* page : s->dirty.Pages()) {
    if (!page->Dirty()) throw EVLMException(20087, "Invalid index page");
    if (page->UseCount() > 0) throw EVLMException(20088, "Cannot remove used page");
  }
  s->dirty.Clear();
  std::set<int32_t> added;
  // Swapping empties the list before any free, so no number stays listed when FreePageNo throws;
  // each number is still tried, and the first error is rethrown after PagesNotFreed.
  added.swap(s->added);
  s->deleted.clear();
  std::exception_ptr failure;
  for (int32_t pageNo : added) {
    try {
      FreePageNo(pageNo);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) {
    PagesNotFreed();
    std::rethrow_exception(failure);
  }
}

// Takes no lock and makes no checks: everything is dropped, and a failed free is reported by
// returning false, not by throwing.
bool TVLMPageManager::AbandonSession(int32_t session) {
  SessionRecord* s = FindSession(session);
  if (!s) return true;
  s->dirty.Clear();
  s->deleted.clear();
  std::set<int32_t> added;
  added.swap(s->added);
  bool allFreed = true;
  for (int32_t pageNo : added) {
    try {
      // A page written before the failure sits in the cache now.
      DropCachedPage(pageNo);
      FreePageNo(pageNo);
    } catch (...) {
      allFreed = false;
    }
  }
  return allFreed;
}

std::vector<int32_t> TVLMPageManager::SessionPageNumbers(int32_t session) const {
  std::vector<int32_t> numbers;
  const SessionRecord* s = FindSession(session);
  if (!s) return numbers;
  // A page that is both dirty and deleted appears twice.
  for (TVLMPage* page : s->dirty.Pages()) numbers.push_back(page->PageNo());
  numbers.insert(numbers.end(), s->deleted.begin(), s->deleted.end());
  return numbers;
}

std::set<int32_t> TVLMPageManager::SessionAddedNumbers(int32_t session) const {
  const SessionRecord* s = FindSession(session);
  return s ? s->added : std::set<int32_t>();
}

void TVLMPageManager::DiscardSession(int32_t session) {
  SessionRecord* s = FindSession(session);
  if (!s) return;
  s->dirty.Clear();
  s->added.clear();
  s->deleted.clear();
}

void TVLMPageManager::CheckAllCommitted() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& s : sessions_)
    if (!s->dirty.Empty()) throw EVLMException(20097, "Cannot free not commited pages");
}

// Clearing the cache and the sessions destroys the pages they own, and their destructors give the
// buffers back before ReleaseUnused runs.
void TVLMPageManager::ReleaseAllPages() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  cache_.Clear();
  sessions_.clear();
  // Nothing holds a page now: the memory goes back to the system.
  bufferPool_.ReleaseUnused();
}

}  // namespace vlm
