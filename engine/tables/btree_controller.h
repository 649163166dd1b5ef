// The logic inside one index page: binary search over a leaf (keys, then leaf data as the
// tie-breaker) and over an inner node (separator keys only; entry 0 is never compared).
// TVLMBTree drives them across pages.
#pragma once

#include "engine/tables/btree_key_ref.h"
#include "engine/tables/btree_page.h"

namespace vlm {

// Which position a search stops at: the first entry at or after the key, or the first entry
// after every entry equal to it.
enum class TVLMBTreeSeek : uint8_t { Lower, Upper };

class TVLMBTreePageController {
 public:
  explicit TVLMBTreePageController(TVLMBTreeKeyRef& keyRef) : keyRef_(keyRef) {}
  TVLMBTreeKeyRef& KeyRef() const { return keyRef_; }

  // Orders the search key against a leaf entry: key first, then (when the search carries
  // leaf data and the key reference orders by it) the leaf data.
  int CompareLeafEntry(const TVLMBTreeSearchKey& search, const uint8_t* key, const uint8_t* data) {
    bool undecided = false;
    int c = keyRef_.Compare(search, key, data, &undecided);
    if (c == 0 && search.Data && keyRef_.DataBreaksTies())
      c = keyRef_.CompareData(search.Data, data);
    return c;
  }

 protected:
  TVLMBTreeKeyRef& keyRef_;
};

class TVLMBTreeLeafController : public TVLMBTreePageController {
 public:
  using TVLMBTreePageController::TVLMBTreePageController;
  // The position `seek` asks for among the page's entries (N when every entry sorts before);
  // `found` tells whether the entry there equals the search key.
  int Search(const TVLMBTreeSearchKey& search, const TVLMBTreePage& page, TVLMBTreeSeek seek,
             bool* found);
};

class TVLMBTreeNodeController : public TVLMBTreePageController {
 public:
  using TVLMBTreePageController::TVLMBTreePageController;
  // Over entries 1..N-1: `lo` is the first separator not below the search key and `hi` the
  // first one above it, so [lo, hi) are the separators whose keys equal it (or tie on a
  // truncated part). The child to descend into lies between lo - 1 and hi - 1.
  void EqualRange(const TVLMBTreeSearchKey& search, const TVLMBTreePage& page, int* lo, int* hi);
};

}  // namespace vlm
