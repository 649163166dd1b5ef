// TVLMPageManager: the generic page cache and session logic under every stored structure.
//
// Clean pages live in a shared cache (least recently used pages that nobody holds are evicted
// first). Each session keeps its changed pages in its own dirty list, together with the page
// numbers it added and deleted, until it commits (pages written) or rolls back (pages
// discarded, added numbers given back). Session -2 is the engine's own session for system work;
// -1 is invalid. A page held by one session cannot be taken by another (20090).
//
// Page I/O, numbering and the header are supplied by a descendant (TVLMDiskPageManager for
// database files; memory and temporary tables bring their own).
//
// Thread safety: every public operation takes the manager's recursive lock; callers that need
// several operations to appear atomic hold Lock() around them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/pages/page.h"
#include "engine/pages/page_buffer_pool.h"
#include "engine/pages/sorted_page_list.h"

namespace vlm {

inline constexpr int32_t kVLMSystemSession = -2;
inline constexpr int32_t kVLMInvalidSession = -1;
inline constexpr uint16_t kVLMAnyPageType = 255;

class TVLMPageManager {
 public:
  explicit TVLMPageManager(uint32_t pageSize = 4096);
  virtual ~TVLMPageManager();
  TVLMPageManager(const TVLMPageManager&) = delete;
  TVLMPageManager& operator=(const TVLMPageManager&) = delete;

  std::recursive_mutex& Lock() { return mutex_; }

  // A new page of `type`, held once by the session, dirty, numbered by AllocatePageNo.
  TVLMPage* AddPage(int32_t session, uint16_t type);
  // The page, held once more by the session. `expectedType` 255 accepts any type.
  virtual TVLMPage* GetPage(int32_t session, int32_t pageNo, bool checkCurrency = false,
                            uint16_t expectedType = kVLMAnyPageType);
  // Gives up one hold. Unheld dirty pages move to their session's dirty list.
  void ReleasePage(TVLMPage* page);
  // The page number is freed when the session commits. 20090 when another session has deleted
  // or changed the page and not committed yet.
  virtual void DeletePage(int32_t session, int32_t pageNo);
  virtual void CommitSession(int32_t session);
  // Discards the session's pages and gives back the page numbers it added. Every number is
  // tried; when one cannot be given back, PagesNotFreed() runs and the first error propagates.
  void RollbackSession(int32_t session);
  // True when the session has dirty pages or added or deleted page numbers.
  bool SessionHasChanges(int32_t session) const;

  virtual int32_t GetPageCount() { return pageCount_; }

  uint32_t PageSize() const { return pageSize_; }
  uint32_t UsablePageSize() const { return pageSize_ - kVLMPageHeaderSize; }
  size_t CacheCapacity() const { return cacheCapacity_; }
  void SetCacheCapacity(size_t pages) { cacheCapacity_ = pages; }
  size_t CachedPageCount() const { return cache_.Count(); }
  bool MultiUser() const { return multiUser_; }
  void SetMultiUser(bool multiUser) { multiUser_ = multiUser; }

  // 20097 when a session still has uncommitted pages; otherwise frees every page.
  void CheckAllCommitted() const;
  void ReleaseAllPages();
  // Forgets every cached page that nobody holds and nobody changed, so the next use reads it
  // from the file again (after another process changed the file).
  void DropCleanPages();

  // Where the buffers of this manager's pages come from.
  TVLMPageBufferPool& BufferPool() { return bufferPool_; }

  // min(free physical memory / 1000, 65536) pages.
  static size_t DefaultCacheCapacity();

 protected:
  virtual bool IsPageCurrent(int32_t session, TVLMPage& page);
  virtual void RememberPageVersion(int32_t session, TVLMPage& page);
  virtual void RefreshPage(TVLMPage& page);
  virtual void AllocatePageNo(TVLMPage& page) = 0;
  virtual void FreePageNo(int32_t pageNo) = 0;
  // Reads the page's bytes into its buffer; false when they could not be read.
  virtual bool ReadPage(TVLMPage& page) = 0;
  virtual void WritePage(TVLMPage& page) = 0;
  // Writes a commit's pages, given in page-number order; by default one WritePage each.
  virtual void WritePages(const std::vector<TVLMPage*>& pages);
  // The commit of pages and numbers without any header bracket.
  void CommitPages(int32_t session);
  // Refuses a commit while the session holds pages (20152, 20086), its list is inconsistent
  // (20085) or a page it deletes is changed by another session (20090); checked before anything
  // is written, so a refused commit changes nothing.
  void CheckCommittable(int32_t session) const;
  // The numbers of the pages a commit of the session would write or free.
  std::vector<int32_t> SessionPageNumbers(int32_t session) const;
  // The page numbers handed to the session and not given back yet.
  std::set<int32_t> SessionAddedNumbers(int32_t session) const;
  // Forgets a session's pages and numbers without writing or freeing anything.
  void DiscardSession(int32_t session);
  // Drops a session whose commit failed: its unwritten pages are discarded and the page numbers
  // it added and still holds are given back, so the maps keep no page that nobody owns. Never
  // throws; false when a number could not be given back.
  bool AbandonSession(int32_t session);
  // Called when a rollback could not give back every page number it should have.
  virtual void PagesNotFreed() {}

  void SetPageSize(uint32_t pageSize) { pageSize_ = pageSize; }
  void SetPageCount(int32_t count) { pageCount_ = count; }
  // Removes a clean page from the cache (for example after its number was freed).
  void DropCachedPage(int32_t pageNo);

 private:
  struct SessionRecord {
    int32_t id;
    TVLMSortedPageList dirty;
    std::set<int32_t> added;  // numbers handed to the session and not given back yet
    std::set<int32_t> deleted;
    int held = 0;  // holds of the session's pages, wherever they sit
  };
  SessionRecord* FindSession(int32_t session) const;
  SessionRecord& SessionFor(int32_t session);
  void TakeHold(TVLMPage* page, int32_t session);
  // True when a session other than `session` has deleted or changed the page.
  bool ClaimedByOtherSession(int32_t session, int32_t pageNo) const;
  void Evict();

  mutable std::recursive_mutex mutex_;
  // Declared before the page lists: their pages give their buffers back to it when destroyed.
  TVLMPageBufferPool bufferPool_;
  uint32_t pageSize_;
  int32_t pageCount_ = 0;
  size_t cacheCapacity_;
  bool multiUser_ = false;
  TVLMSortedPageList cache_;
  std::vector<std::unique_ptr<SessionRecord>> sessions_;
};

// Holds one page for a scope and releases it at the end.
class TVLMPageHold {
 public:
  TVLMPageHold() = default;
  explicit TVLMPageHold(TVLMPage* page) : page_(page) {}
  ~TVLMPageHold() { Reset(); }
  TVLMPageHold(TVLMPageHold&& other) noexcept : page_(other.page_) { other.page_ = nullptr; }
  TVLMPageHold& operator=(TVLMPageHold&& other) noexcept {
    if (this != &other) {
      Reset();
      page_ = other.page_;
      other.page_ = nullptr;
    }
    return *this;
  }
  TVLMPage* operator->() const { return page_; }
  TVLMPage* Get() const { return page_; }
  void Reset() {
    if (page_) page_->Manager()->ReleasePage(page_);
    page_ = nullptr;
  }

 private:
  TVLMPage* page_ = nullptr;
};

}  // namespace vlm
