// TVLMBTreePageIndex: the pages of a table listed in a B-tree by page number, each with a 16-bit
// value. The record-page index counts the records on each record page; the BLOB-page index the
// bytes used on each shared BLOB page. A page whose value falls to 0 leaves the index, and a
// value may never exceed the room test of the derived class.
#pragma once

#include <cstdint>

#include "engine/pages/page_manager.h"
#include "engine/tables/btree.h"
#include "engine/tables/btree_key_ref.h"

namespace vlm {

class TVLMBTreePageIndex {
 public:
  explicit TVLMBTreePageIndex(TVLMPageManager& pages);
  virtual ~TVLMBTreePageIndex() = default;
  TVLMBTreePageIndex(const TVLMBTreePageIndex&) = delete;
  TVLMBTreePageIndex& operator=(const TVLMBTreePageIndex&) = delete;

  // Allocates an empty root and returns its page number.
  int32_t Create(int32_t session);
  // Uses the tree rooted at `rootPageNo` ("Invalid page number", 20104, for -1).
  void Open(int32_t rootPageNo);
  int32_t RootPageNo() const { return tree_.RootPageNo(); }
  TVLMBTree& Tree() { return tree_; }

  // Listed pages in page-number order; -1 when there is none.
  int32_t FirstPage(int32_t session);
  int32_t LastPage(int32_t session);
  int32_t NextPage(int32_t session, int32_t pageNo);
  int32_t PriorPage(int32_t session, int32_t pageNo);
  // True when the page is listed; `path` then leads to its entry.
  bool Locate(int32_t session, int32_t pageNo, TVLMKeyPath* path = nullptr);

  // The value of a listed page ("Index error: invalid page number", 20028, when not listed).
  uint16_t ReadValue(int32_t session, int32_t pageNo);
  // Overwrites the value of a listed page (20028 when not listed); the room test applies.
  void WriteValue(int32_t session, int32_t pageNo, uint16_t value);
  // Adds to the value, listing the page when it is missing; a value that fails the room test
  // raises "Cannot add data item to page. Page is full" (20106).
  void AddValue(int32_t session, int32_t pageNo, uint32_t amount);
  // The last listed page and its value, `path` leading to its entry; false when none is listed.
  bool LastEntry(int32_t session, TVLMKeyPath& path, int32_t& pageNo, uint16_t& value);
  // Overwrites the value of the entry `path` leads to, as LastEntry or Locate left it with the
  // index unchanged since, with a value above 0; the room test applies.
  void WriteValueAt(int32_t session, const TVLMKeyPath& path, uint32_t value);
  // Subtracts from the value; at 0 the page leaves the index. A page that is not listed is
  // "Index error: page is empty" (20112); more than the value is "Index error: invalid params".
  void SubtractValue(int32_t session, int32_t pageNo, uint32_t amount);
  // Sets the value, listing the page when missing; 0 removes the page (20112 when not listed).
  void SetValue(int32_t session, int32_t pageNo, uint32_t value);

  // A listed page with room for `needed` more, looked for among the last leaf's worth of
  // entries from the end backwards, then the first leaf's worth from the start; -1 when none.
  int32_t FindPageWithRoom(int32_t session, uint32_t needed);

  // Removes every page from the index (its root stays).
  void Clear(int32_t session);
  // Frees the index's pages; it must be created again before use.
  void Drop(int32_t session);
  TVLMBTreeStats CheckIntegrity(int32_t session) { return tree_.CheckIntegrity(session); }

  // Whether a page may carry this value.
  virtual bool Fits(uint32_t value) const = 0;

 private:
  bool Find(int32_t session, int32_t pageNo, TVLMKeyPath& path);
  void CheckFits(uint32_t value) const;
  int32_t PageAt(int32_t session, const TVLMKeyPath& path);
  uint16_t ValueAt(int32_t session, const TVLMKeyPath& path);

  TVLMPageKeyRef keyRef_;
  TVLMBTree tree_;
};

// Record pages of a table, valued by their record count (at most R per page).
class TVLMBTreeRecordPageIndex final : public TVLMBTreePageIndex {
 public:
  TVLMBTreeRecordPageIndex(TVLMPageManager& pages, uint32_t recordsPerPage)
      : TVLMBTreePageIndex(pages), recordsPerPage_(recordsPerPage) {}
  bool Fits(uint32_t value) const override { return value <= recordsPerPage_; }

 private:
  uint32_t recordsPerPage_;
};

// Shared BLOB pages of a table, valued by the bytes their items use (below U - 2).
class TVLMBTreeBlobPageIndex final : public TVLMBTreePageIndex {
 public:
  explicit TVLMBTreeBlobPageIndex(TVLMPageManager& pages)
      : TVLMBTreePageIndex(pages), usable_(pages.UsablePageSize()) {}
  bool Fits(uint32_t value) const override { return uint64_t{value} + 2 < usable_; }

 private:
  uint32_t usable_;
};

}  // namespace vlm
