// TVLMBlobStore: the large values of one table on BLOB pages (page type 11).
//
// Each value is kept as its stored bytes (L of them) behind a 22-byte value header:
//   0 item id (i16)   2 block count (u32)   6 stored length L (i64)   14 uncompressed length (i64)
// A value with L + 24 < U (U the usable page size) is small and shares a page with others: the
// page holds an item count (u16) and the items back to back from offset 2, and is listed in the
// BLOB-page index with the bytes its items use. Any other value is large and gets pages of its
// own: the first page holds the header, a 10-byte locator at 22 (page and offset where the page
// list starts, number of entries) and the first bytes from 32; further pages are filled from 0;
// the page list (32-bit page numbers of every data page, the first included) follows the last
// stored byte and runs on across new pages linked by NextPageNo.
//
// Everything read from BLOB pages is outside input: item counts and lengths are checked against
// the page, a locator and its page list against the value's length and the file's pages before
// anything is allocated, and every walk visits a page at most once. Damage raises "Cannot read
// BLOB field value" (20162 for values with pages of their own, 20291 for shared items).
//
// REQUIRES: the caller holds the open database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pages/page_manager.h"
#include "engine/tables/blob_cache.h"
#include "engine/tables/btree_page_index.h"

namespace vlm {

inline constexpr uint16_t kVLMBlobPageType = static_cast<uint16_t>(TVLMPageType::TableBlob);
inline constexpr uint32_t kVLMBlobHeaderSize = 22;
inline constexpr uint32_t kVLMBlobLocatorSize = 10;
// Where the stored bytes begin on the first page of a value with pages of its own.
inline constexpr uint32_t kVLMLargeBlobDataOffset = 32;

class TVLMBlobStore {
 public:
  explicit TVLMBlobStore(TVLMPageManager& pages);
  TVLMBlobStore(const TVLMBlobStore&) = delete;
  TVLMBlobStore& operator=(const TVLMBlobStore&) = delete;

  // The BLOB-page index: created empty, opened at its root (-1: the table has none yet).
  int32_t CreatePageIndex(int32_t session);
  void OpenPageIndex(int32_t rootPageNo);
  int32_t PageIndexRoot() const;
  bool HasPageIndex() const { return PageIndexRoot() >= 0; }
  TVLMBTreeBlobPageIndex& PageIndex() { return *index_; }

  // True when a value of L stored bytes goes on a shared page.
  bool IsSmall(int64_t storedLength) const;

  // Writes the value (small or large by its length) and returns its reference.
  TVLMBlobRef Write(int32_t session, const TVLMStoredBlob& value);
  // Reads the value the reference names (20162 / 20291 when it cannot be read).
  TVLMStoredBlob Read(int32_t session, const TVLMBlobRef& ref);
  // Read into `value`, whose byte buffer a shared item reuses.
  void ReadInto(int32_t session, const TVLMBlobRef& ref, TVLMStoredBlob& value);
  // Removes the value ("Cannot find blob field", 20171, for a missing shared item).
  void Delete(int32_t session, const TVLMBlobRef& ref);
  // True when the reference names a value with pages of its own (not a shared item).
  bool HasOwnPages(int32_t session, const TVLMBlobRef& ref);

  // Forgets what earlier searches found about room on shared pages (after the pages may have
  // changed behind the store's back: a rollback, another connection's change).
  void ForgetRoom() { noRoomFrom_ = UINT32_MAX; }

  // Frees every shared page and empties the BLOB-page index (its root stays).
  void ClearSharedPages(int32_t session);
  // Frees the index's own pages; it must be created again before use.
  void DropPageIndex(int32_t session);

  // Appends the pages of a value: a large value's data and list pages; nothing for a small one.
  void CollectValuePages(int32_t session, const TVLMBlobRef& ref, std::vector<int32_t>& pages);
  // Appends the shared pages and the BLOB-page index's pages.
  void CollectSharedPages(int32_t session, std::vector<int32_t>& pages);

 private:
  struct LargeLayout;
  uint32_t Usable() const { return pages_.UsablePageSize(); }
  void CheckIndex() const;
  // A listed shared page with room for an item of `size` bytes (-1 for none). When it is the
  // last listed page, `Path` leads to its index entry and `Used` is its listed byte count, so the
  // count can be raised in place without a second search of the index.
  struct Placement {
    int32_t PageNo = -1;
    bool Last = false;
    uint16_t Used = 0;
    TVLMKeyPath Path;
  };
  Placement PageWithRoom(int32_t session, uint32_t size);
  TVLMBlobRef WriteSmall(int32_t session, const TVLMStoredBlob& value);
  TVLMBlobRef WriteLarge(int32_t session, const TVLMStoredBlob& value);
  void ReadSmall(int32_t session, const TVLMBlobRef& ref, TVLMStoredBlob& value);
  TVLMStoredBlob ReadLarge(int32_t session, const TVLMBlobRef& ref);
  void DeleteSmall(int32_t session, const TVLMBlobRef& ref);
  void DeleteLarge(int32_t session, const TVLMBlobRef& ref);
  // The data pages of a large value and the pages its list occupies, checked.
  LargeLayout ReadLargeLayout(int32_t session, int32_t firstPage);

  TVLMPageManager& pages_;
  std::unique_ptr<TVLMBTreeBlobPageIndex> index_;
  // A search for an item of this many bytes found no page and nothing was deleted since.
  uint32_t noRoomFrom_ = UINT32_MAX;
};

}  // namespace vlm
