// TVLMSortedPageList: pages found by number, handed out in page-number order, and ordered by
// use as well, so the least recently used pages can be walked first. Every insertion and every
// touch makes a page the most recently used one. The list owns its pages.
//
// Lookups go through a hash table and the use order is a linked list through the entries, so
// finding, touching, inserting and removing a page take constant time however many pages the
// list holds; only Pages() sorts. The last page found is remembered, because a record change
// fetches the same page several times in a row and a repeated lookup then skips the hash.
//
// The nominal storage grows by a step that starts at 1000 entries and doubles up to 10000, and
// shrinks by the same rule when that many entries stand empty. A dirty list fills and empties
// with every commit, so a list that empties keeps a table of the first step's size and a few
// spare entries: the next commit's pages go in without allocating.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/pages/page.h"

namespace vlm {

class TVLMSortedPageList {
 public:
  TVLMPage* Find(int32_t pageNo) const;
  // Inserts a page as the most recently used one; 20064 when its number is in the list.
  TVLMPage* Insert(std::unique_ptr<TVLMPage> page);
  // Removes the page and hands it to the caller. 20165 on an empty list, 20166 when missing.
  std::unique_ptr<TVLMPage> Extract(int32_t pageNo);
  void Delete(int32_t pageNo) { Extract(pageNo); }
  // Makes the page the most recently used one; 20167 when missing.
  void Touch(int32_t pageNo);
  void Clear();

  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  size_t Capacity() const { return capacity_; }

  // Pages in page-number order.
  std::vector<TVLMPage*> Pages() const;
  // Walks from the least recently used page towards newer ones until `visit` returns false.
  // `visit` may not change the list; collect numbers and act after the walk.
  void WalkOldestFirst(const std::function<bool(TVLMPage*)>& visit) const;

 private:
  struct Entry {
    std::unique_ptr<TVLMPage> page;
    Entry* older = nullptr;
    Entry* newer = nullptr;
  };
  Entry* Locate(int32_t pageNo) const;
  void Unlink(Entry& entry);
  void LinkNewest(Entry& entry);
  void Grow();
  void MaybeShrink();

  using Entries = std::unordered_map<int32_t, Entry>;
  // Nodes of an unordered_map keep their addresses, so the use list can point into them.
  Entries entries_;
  std::vector<Entries::node_type> spare_;  // entries taken out, for reuse
  Entry* oldest_ = nullptr;
  Entry* newest_ = nullptr;
  // The entry the last lookup found; cleared when that entry leaves the list.
  mutable Entry* recent_ = nullptr;
  mutable int32_t recentNo_ = 0;
  size_t capacity_ = 0;
  size_t growStep_ = 1000;
  size_t shrinkStep_ = 1000;
};

}  // namespace vlm
