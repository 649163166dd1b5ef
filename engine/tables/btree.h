// TVLMBTree: the one B-tree under record indexes and page indexes. It keeps its entries in
// index pages of a page manager, in the order of its key reference, and does the work that spans
// pages: descent from the root, splits of leaves, inner nodes and the root (whose page number
// never changes), deletes with merges into the left neighbour or else the right one, removal of
// emptied pages, root collapse, separator updates, stepping along the leaves, entry numbers and
// the integrity check.
//
// An inner node's entry i >= 1 carries the smallest key of child i's subtree. Keys equal to a
// separator may sit on both sides of it when entries are ordered by their leaf data as well, so a
// search that meets equal separators reads the first entry of the children concerned.
//
// Pages come from the file: every page is validated when it is read, descent refuses a child that
// is already on its path and more than 32 levels, and a step to a neighbouring leaf checks both
// links and the key order across them. Damage raises an engine error; no walk can loop.
//
// Every operation takes the caller's session; pages are held only while an operation runs.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/pages/page_manager.h"
#include "engine/tables/btree_controller.h"
#include "engine/tables/btree_key_ref.h"
#include "engine/tables/btree_page.h"
#include "engine/tables/key_path.h"

namespace vlm {

// What the integrity check found in a sound tree.
struct TVLMBTreeStats {
  int64_t Entries = 0;
  int32_t Pages = 0;
  int32_t Depth = 0;
};

class TVLMBTree {
 public:
  TVLMBTree(TVLMPageManager& pages, TVLMBTreeKeyRef& keyRef);

  TVLMPageManager& Pages() const { return pages_; }
  TVLMBTreeKeyRef& KeyRef() const { return keyRef_; }
  int32_t RootPageNo() const { return root_; }
  // Uses an existing tree; -1 means none.
  void SetRootPageNo(int32_t pageNo) { root_ = pageNo; }

  // Allocates an empty root leaf and makes it the tree's root.
  int32_t Create(int32_t session);

  // Adds an entry (K key bytes, D data bytes). `record` is the full record the key was built
  // from, when the key reference may need it. An entry equal in key and data is refused (20020).
  void Insert(int32_t session, const uint8_t* key, const uint8_t* data,
              const uint8_t* record = nullptr);
  // Removes the entry equal in key and data (20023 when there is none).
  void Delete(int32_t session, const uint8_t* key, const uint8_t* data,
              const uint8_t* record = nullptr);

  // Positions `path` at the first entry at or after (Lower) or after (Upper) the search key;
  // false when there is none (the path is then past the last entry). With `equal`, tells
  // whether that entry equals the search key (leaf data included when the search has some);
  // with `data`, copies the entry's leaf data.
  bool Seek(int32_t session, const TVLMBTreeSearchKey& search, TVLMBTreeSeek seek,
            TVLMKeyPath& path, bool* equal = nullptr, uint8_t* data = nullptr);
  // The first and last entry; false on an empty tree.
  bool First(int32_t session, TVLMKeyPath& path);
  bool Last(int32_t session, TVLMKeyPath& path);
  // Last, and copies the last entry's key and leaf data (either may be null) from the leaf the
  // descent reached, without reading it again.
  bool ReadLast(int32_t session, TVLMKeyPath& path, uint8_t* key, uint8_t* data);
  // One entry on; false past the last (or before the first) entry.
  bool Next(int32_t session, TVLMKeyPath& path);
  bool Prior(int32_t session, TVLMKeyPath& path);
  // True when the path names an existing entry of its leaf as that leaf is now.
  bool AtEntry(int32_t session, const TVLMKeyPath& path);

  // Copies the key and the leaf data of the entry at the path (either may be null).
  void ReadEntry(int32_t session, const TVLMKeyPath& path, uint8_t* key, uint8_t* data);
  // Copies the keys of up to `most` entries of the path's leaf, from the one at the path on, into
  // `keys` (K bytes each, replacing its content) and moves the path onto the last one copied;
  // returns how many were copied.
  int ReadLeafKeys(int32_t session, TVLMKeyPath& path, int most, std::vector<uint8_t>& keys);
  // Overwrites the leaf data of the entry at the path.
  void WriteEntryData(int32_t session, const TVLMKeyPath& path, const uint8_t* data);

  // 1-based position of the entry at the path in key order.
  int64_t EntryNumber(int32_t session, const TVLMKeyPath& path);
  // Positions the path at the entry with that 1-based number; false past the last entry.
  bool SeekNumber(int32_t session, int64_t number, TVLMKeyPath& path);
  int64_t CountEntries(int32_t session);
  // Estimated number of entries from `from` to `to` (both included); grows with their distance.
  int64_t Estimate(const TVLMKeyPath& from, const TVLMKeyPath& to) const;

  // Frees every page but the root and leaves the root an empty leaf.
  void Clear(int32_t session);
  // Frees every page; the tree no longer exists.
  void Drop(int32_t session);
  // Walks the whole tree and raises 20029..20034 or 20194 on the first fault found.
  TVLMBTreeStats CheckIntegrity(int32_t session);

 private:
  struct Held {
    Held(TVLMPage* raw, uint16_t leafDataLength) : hold(raw), page(raw, leafDataLength) {}
    TVLMPageHold hold;
    TVLMBTreePage page;
  };

  void CheckRoot() const;
  // Reads and validates an index page; `root` says whether it must be the root.
  Held Fetch(int32_t session, int32_t pageNo, bool root);
  int32_t CheckedChild(const TVLMBTreePage& node, int entry, const TVLMKeyPath& path) const;
  // Descends to the leaf position `seek` asks for; true when an equal entry is there. Inner
  // nodes choose by `childSeek`: Lower finds the leftmost of equal keys, Upper the subtree that
  // holds an exact entry (every key and leaf data distinct), which inserts and deletes need.
  // `leaf`, when given, keeps the leaf held for the caller.
  bool Descend(int32_t session, const TVLMBTreeSearchKey& search, TVLMBTreeSeek seek,
               TVLMKeyPath& path, TVLMBTreeSeek childSeek, std::optional<Held>* leaf = nullptr);
  int ChildIndex(int32_t session, const TVLMBTreePage& node, const TVLMBTreeSearchKey& search,
                 TVLMBTreeSeek seek, const TVLMKeyPath& path);
  // Copies the first entry of the subtree under `pageNo` into firstKey_ and firstData_; `path`
  // leads to the page.
  void ReadSubtreeFirst(int32_t session, int32_t pageNo, const TVLMKeyPath& path);
  // Appends levels from `pageNo` down to a leaf along the leftmost or rightmost children.
  void DescendEdge(int32_t session, TVLMKeyPath& path, int32_t pageNo, bool leftmost);
  bool StepLeaf(int32_t session, TVLMKeyPath& path, bool forward);
  // Moves a path that stands before or after its leaf's entries onto the nearest entry in that
  // direction; false when there is none.
  bool Settle(int32_t session, TVLMKeyPath& path);

  // `held`, when given, is the page at `level`, already held.
  void InsertAt(int32_t session, TVLMKeyPath& path, int level, const uint8_t* entry,
                std::optional<Held>* held = nullptr);
  void Split(int32_t session, TVLMKeyPath& path, int level, Held& held, int total);
  void SplitRoot(int32_t session, Held& held, int total);
  void RemoveAt(int32_t session, TVLMKeyPath& path, int level, std::optional<Held>* held = nullptr);
  bool Merge(int32_t session, TVLMKeyPath& path, int level);
  void Unlink(int32_t session, const TVLMBTreePage& page);
  void UpdateSeparator(int32_t session, const TVLMKeyPath& path, int level, const uint8_t* key);
  void UpdateRightSeparator(int32_t session, const TVLMKeyPath& path, int level,
                            const uint8_t* key);
  void CollapseRoot(int32_t session);
  std::vector<uint8_t> SubtreeMinKey(int32_t session, int32_t pageNo, const TVLMKeyPath& path);

  void CheckSubtree(int32_t session, int32_t pageNo, TVLMKeyPath& path, const uint8_t* low,
                    const uint8_t* high, std::vector<int32_t>& lastOnLevel,
                    std::unordered_set<int32_t>& visited, TVLMBTreeStats& stats, int& leafDepth);
  void CollectPages(int32_t session, std::vector<int32_t>& pages);

  TVLMPageManager& pages_;
  TVLMBTreeKeyRef& keyRef_;
  TVLMBTreeLeafController leaf_;
  TVLMBTreeNodeController node_;
  int32_t root_ = -1;
  std::vector<uint8_t> scratch_;  // N + 1 entries of a page being split
  std::vector<uint8_t> entry_;    // a leaf entry being inserted
  std::vector<uint8_t> firstKey_, firstData_;
};

}  // namespace vlm
